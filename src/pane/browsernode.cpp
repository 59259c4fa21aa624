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
    : m_item(std::move(item))
    , m_parent(parent)
    , m_row(row)
{
}

const std::vector<std::unique_ptr<BrowserNode>> &BrowserNode::children()
{
    if (m_listed)
        return m_children;
    m_listed = true;
    if (!isFolder())
        return m_children;
    // Read the switch once per listing; a changed switch shows when the tree is rebuilt.
    QList<FileItem> items =
        DirectoryListing::listFolder(m_item.path(), ViewSettings::showHiddenFiles());
    DirectoryListing::sortItems(items, DirectoryModel::SortKey::name, true);
    m_children.reserve(size_t(items.size()));
    for (FileItem &item : items)
        m_children.push_back(
            std::make_unique<BrowserNode>(std::move(item), this, int(m_children.size())));
    return m_children;
}
