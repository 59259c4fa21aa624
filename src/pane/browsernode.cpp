/*
 * Grows the tree one folder at a time: childItems() lists a folder on first use, adoptListing()
 * stores the rows beside an equally long vector of empty slots, and child() fills a slot when its
 * row is wanted. A node owns its children, while they point back to it unowned.
 */
#include "pane/browsernode.h"

#include "model/directorylisting.h"
#include "model/settings.h"

std::unique_ptr<BrowserNode> BrowserNode::make(const QUrl &url)
{
    std::optional<FileItem> item = FileItem::fromURL(url);
    if (!item)
        return nullptr;
    return std::make_unique<BrowserNode>(std::move(*item), nullptr, 0);
}

BrowserNode::BrowserNode(FileItem item, BrowserNode *parent, int row)
    : m_item(std::move(item)), m_parent(parent), m_row(row)
{
}

const QList<FileItem> &BrowserNode::childItems()
{
    if (m_listed)
        return m_childItems;
    // Set before the reading, so a plain file or a folder that yields nothing is not tried again.
    m_listed = true;
    if (!isFolder())
        return m_childItems;
    // Read the switch once per listing; a changed switch shows when the tree is rebuilt.
    QList<FileItem> items = DirectoryListing::listFolder(m_item.path(),
                                                         ViewSettings::showHiddenFiles());
    DirectoryListing::sortItems(items, DirectoryModel::SortKey::name, true);
    adoptListing(items);
    return m_childItems;
}

void BrowserNode::adoptListing(const QList<FileItem> &items)
{
    m_listed = true;
    m_childItems = items;
    // Cleared first, as resizing alone would keep old nodes in their slots with items of the
    // previous listing. Pointers from earlier child() calls end here.
    m_children.clear();
    m_children.resize(size_t(items.size()));
}

BrowserNode *BrowserNode::child(int row)
{
    const QList<FileItem> &items = childItems();
    if (row < 0 || row >= items.size())
        return nullptr;
    std::unique_ptr<BrowserNode> &node = m_children[size_t(row)];
    if (!node)
        node = std::make_unique<BrowserNode>(items.at(row), this, row);
    return node.get();
}
