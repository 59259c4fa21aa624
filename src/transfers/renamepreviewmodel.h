#pragma once

#include "model/fileitem.h"
#include "transfers/renamepreview.h"

#include <QAbstractTableModel>
#include <QList>

// The batch rename window's table: each item's current and new name. A new name that
// collides, or that the pattern could not compute in time, is marked. Main thread.
class RenamePreviewModel : public QAbstractTableModel
{
public:
    RenamePreviewModel(const QList<FileItem> *items, const RenamePreview::Result *preview,
                       QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void reset();

private:
    const QList<FileItem> *m_items;
    const RenamePreview::Result *m_preview;
};
