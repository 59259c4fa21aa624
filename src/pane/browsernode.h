#pragma once

#include "model/fileitem.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <vector>

// One item of the column view's tree, with the listing of its folder made the first time
// it is asked for and kept for the node's lifetime. A child's node is made only when a
// view asks for that row, so a folder of any size costs one listing and one pointer per
// row until then. Main thread.
class BrowserNode
{
public:
    // Nothing when the item cannot be read.
    static std::unique_ptr<BrowserNode> make(const QUrl &url);
    BrowserNode(FileItem item, BrowserNode *parent, int row);

    const FileItem &item() const { return m_item; }
    BrowserNode *parent() const { return m_parent; }
    int row() const { return m_row; }
    bool isFolder() const { return m_item.isDirectory && !m_item.isPackage; }

    // Folders first, then by name as people sort (case-insensitive, numbers by value);
    // hidden items only while they are shown. An unreadable folder has no children.
    const QList<FileItem> &childItems();
    int childCount() { return int(childItems().size()); }
    // Nothing when the row is out of range.
    BrowserNode *child(int row);
    bool hasListed() const { return m_listed; }
    // Takes a listing already read the way childItems() would read it (same folder, same
    // hidden-items switch, same order) instead of reading the folder again.
    void adoptListing(const QList<FileItem> &items);

private:
    FileItem m_item;
    BrowserNode *m_parent = nullptr;
    int m_row = 0;
    bool m_listed = false;
    QList<FileItem> m_childItems;
    std::vector<std::unique_ptr<BrowserNode>> m_children; // null until asked for
};
