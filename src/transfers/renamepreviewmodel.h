#pragma once

#include "model/fileitem.h"
#include "transfers/renamepreview.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The batch rename window's table: each item's current and new name. A new name the
// preview could not compute in time, or one past the file-name limit, is marked. Rows
// whose proposal has not come yet show the current name. Main thread.
class RenamePreviewModel : public QAbstractTableModel
{
public:
    RenamePreviewModel(const QList<FileItem> *items, const QStringList *proposals,
                       const QList<RenamePreview::Status> *status, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void reset();
    // The new names of rows first to last changed.
    void proposalsChanged(int first, int last);

private:
    const QList<FileItem> *m_items;
    const QStringList *m_proposals;
    const QList<RenamePreview::Status> *m_status;
};
