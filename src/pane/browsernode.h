#pragma once

#include "model/fileitem.h"

#include <QUrl>

#include <memory>
#include <vector>

// One item of the column view's tree, with the listing of its folder made the first time
// it is asked for and kept for the node's lifetime. Main thread.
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
    const std::vector<std::unique_ptr<BrowserNode>> &children();
    bool hasListed() const { return m_listed; }

private:
    FileItem m_item;
    BrowserNode *m_parent = nullptr;
    int m_row = 0;
    bool m_listed = false;
    std::vector<std::unique_ptr<BrowserNode>> m_children;
};
