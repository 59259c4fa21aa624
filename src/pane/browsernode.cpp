#include "pane/browsernode.h"

#include "model/settings.h"

#include <QCollator>
#include <QDir>

#include <algorithm>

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
    const QString folder = m_item.path();
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    const bool showHidden = ViewSettings::showHiddenFiles();
    struct Entry
    {
        FileItem item;
        QCollatorSortKey key;
    };
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<Entry> entries;
    entries.reserve(names.size());
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString &name : names) {
        std::optional<FileItem> item = FileItem::fromPath(prefix + name);
        if (!item || (!showHidden && item->isHidden))
            continue;
        // Keys are built once per listing; comparing through the collator is far slower.
        QCollatorSortKey key = collator.sortKey(item->name);
        entries.push_back({std::move(*item), std::move(key)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.item.isDirectory != b.item.isDirectory)
            return a.item.isDirectory;
        return a.key.compare(b.key) < 0;
    });
    m_children.reserve(entries.size());
    for (Entry &entry : entries)
        m_children.push_back(
            std::make_unique<BrowserNode>(std::move(entry.item), this, int(m_children.size())));
    return m_children;
}
