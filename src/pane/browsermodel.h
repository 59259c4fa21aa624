#pragma once

#include "pane/browsernode.h"

#include <QAbstractItemModel>

// The column view's tree below one root folder, read straight from the file system
// (the tab's filter, sort and flat view do not apply). Main thread.
class BrowserModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;

    // A fresh tree for the folder; empty when it cannot be read. A listing given is the
    // folder's as the tree would read it, taken instead of reading it again.
    void setRoot(const QUrl &url, const QList<FileItem> *listing = nullptr);
    BrowserNode *root() const { return m_root.get(); }
    BrowserNode *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(BrowserNode *node) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Dragged rows leave as file URLs, one per row in row order; copy or move.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    std::unique_ptr<BrowserNode> m_root;
};
