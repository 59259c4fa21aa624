#pragma once

#include "sftp/remoteitem.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QList>

// The rows of the SFTP browser's listing: a name and a size column, made when the view
// asks for a cell, so a listing of a million entries costs no more to show than to hold.
// Main thread.
class RemoteListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows items, in their order; the listing shown until now is freed off the main
    // thread when it is large.
    void reload(QList<RemoteItem> items);
    const QList<RemoteItem> &items() const { return m_items; }
    // The colour of the size column.
    void setSizeBrush(const QBrush &brush) { m_sizeBrush = brush; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<RemoteItem> m_items;
    QBrush m_sizeBrush;
};
