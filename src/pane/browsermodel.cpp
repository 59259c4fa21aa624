/*
 * Presents a tree of BrowserNode objects, made on demand, as a Qt item model. An index holds a raw
 * pointer to the node of the folder containing the row, and nodeAt() turns that pointer and the
 * row into the item's own node, which data(), rowCount() and mimeData() then read. Those pointers
 * stay good only while the tree lives, so setRoot() replaces it inside a model reset.
 */
#include "pane/browsermodel.h"

#include "pane/fileicons.h"
#include "pane/panedragdrop.h"
#include "pane/paneitemmodel.h"

#include <QMimeData>

#include <algorithm>

void BrowserModel::setRoot(const QUrl &url, const QList<FileItem> *listing)
{
    // The reset must enclose the assignment below: it destroys the old nodes, which indexes held
    // by the views still point into.
    beginResetModel();
    m_root = BrowserNode::make(url);
    // When the folder cannot be read there is no root, the listing is ignored and the model has no
    // rows.
    if (m_root && listing)
        m_root->adoptListing(*listing);
    endResetModel();
}

// An index carries the node of its column (the parent), not its own: views ask for an
// index of every row of a column when they lay it out, and a node is made only for a row
// whose item is then read.
BrowserNode *BrowserModel::nodeAt(const QModelIndex &index) const
{
    // By Qt's convention the invalid index stands for the root. Callers that mean an actual row
    // have to test validity first, as data() and mimeData() do.
    if (!index.isValid())
        return m_root.get();
    auto *column = static_cast<BrowserNode *>(index.internalPointer());
    return column ? column->child(index.row()) : nullptr;
}

QModelIndex BrowserModel::indexOf(BrowserNode *node) const
{
    if (!node || node == m_root.get() || !node->parent())
        return {};
    // Carries the same row and pointer as index() would give for this item, so the two indexes
    // compare equal.
    return createIndex(node->row(), 0, node->parent());
}

QModelIndex BrowserModel::index(int row, int column, const QModelIndex &parent) const
{
    BrowserNode *node = nodeAt(parent);
    if (!node || column != 0 || row < 0 || row >= node->childCount())
        return {};
    return createIndex(row, 0, node);
}

QModelIndex BrowserModel::parent(const QModelIndex &index) const
{
    auto *column = index.isValid() ? static_cast<BrowserNode *>(index.internalPointer()) : nullptr;
    if (!column || column == m_root.get())
        return {};
    // The column's node is itself the parent item, and its index carries the grandparent. With
    // root /r, the index of /r/a/b points at node a; its parent is a's row with a pointer to /r.
    return indexOf(column);
}

int BrowserModel::rowCount(const QModelIndex &parent) const
{
    BrowserNode *node = nodeAt(parent);
    if (!node || parent.column() > 0)
        return 0;
    // Counting lists the folder if that has not been done yet, but makes no nodes for its rows.
    return node->childCount();
}

int BrowserModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool BrowserModel::hasChildren(const QModelIndex &parent) const
{
    // A folder counts as a branch without being listed; files and packages are leaves.
    BrowserNode *node = nodeAt(parent);
    return node && node->isFolder();
}

QVariant BrowserModel::data(const QModelIndex &index, int role) const
{
    BrowserNode *node = index.isValid() ? nodeAt(index) : nullptr;
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->item().displayName();
    case PaneItemModel::NameRole:
        return node->item().name;
    case Qt::DecorationRole:
        return FileIcons::icon(node->item());
    case PaneItemModel::UrlRole:
        return node->item().url();
    case PaneItemModel::IsHiddenRole:
        return node->item().isHidden;
    case Qt::ForegroundRole:
        if (node->item().isHidden)
            return PaneItemModel::secondaryTextColor();
        // No value leaves the text in the view's ordinary colour.
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags BrowserModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList BrowserModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *BrowserModel::mimeData(const QModelIndexList &indexes) const
{
    QModelIndexList sorted = indexes;
    std::sort(sorted.begin(), sorted.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<QUrl> urls;
    for (const QModelIndex &index : std::as_const(sorted))
        if (BrowserNode *node = index.isValid() ? nodeAt(index) : nullptr)
            urls.append(node->item().url());
    // Rows that yield no item start no drag.
    return urls.isEmpty() ? nullptr : PaneDragDrop::mimeDataForURLs(urls);
}

Qt::DropActions BrowserModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
