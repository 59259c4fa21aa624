#include "model/directorymodel.h"

#include "model/directorylisting.h"
#include "model/foldersizecache.h"
#include "model/settings.h"
#include "platform/folderwatcher.h"
#include "platform/pathcodec.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

namespace {
// Follows symbolic links, so a link to a folder that still resolves counts as existing.
bool pathExists(const QString &path)
{
    struct stat st;
    return ::stat(PathCodec::encode(path).constData(), &st) == 0;
}

QUrl standardized(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    return PathCodec::toUrl(QDir::cleanPath(PathCodec::fromUrl(url)));
}
} // namespace

DirectoryModel::DirectoryModel(QObject *parent) : QObject(parent) {}

DirectoryModel::~DirectoryModel() = default;

void DirectoryModel::load(const QUrl &url)
{
    m_directoryURL = standardized(url);
    m_isVirtual = false;
    m_virtualURLs.clear();
    reload();
    startWatching();
}

void DirectoryModel::reload()
{
    if (m_isVirtual) {
        // The list came from elsewhere (recent files) and lasts until the next reload,
        // which shows the model's folder again, watched.
        m_isVirtual = false;
        m_virtualURLs.clear();
        startWatching();
    }
    if (m_directoryURL.isEmpty() || !m_directoryURL.isLocalFile()) {
        m_items.clear();
        publish();
        return;
    }
    const bool showHidden = ViewSettings::showHiddenFiles();
    const QString path = PathCodec::fromUrl(m_directoryURL);
    QList<FileItem> items = m_isFlat ? DirectoryListing::listTree(path, showHidden, flatLimit)
                                     : DirectoryListing::listFolder(path, showHidden);
    DirectoryListing::sortItems(items, m_sortKey, m_sortAscending);
    m_lastListing = std::move(items);
    m_lastListingURL = m_directoryURL;
    m_lastListingFlat = m_isFlat;
    m_lastListingHidden = showHidden;
    m_lastListingKey = m_sortKey;
    m_lastListingAscending = m_sortAscending;
    applyFilter();
}

void DirectoryModel::reapply()
{
    const bool showHidden = ViewSettings::showHiddenFiles();
    if (m_isVirtual || m_directoryURL.isEmpty() || m_lastListingURL != m_directoryURL
        || m_lastListingFlat != m_isFlat || m_lastListingHidden != showHidden) {
        reload();
        return;
    }
    // A keystroke in the filter leaves the order alone: the sorted listing is only
    // filtered again, which keeps its order.
    if (m_lastListingKey != m_sortKey || m_lastListingAscending != m_sortAscending) {
        m_items.clear();   // let the sort reuse the listing's storage
        DirectoryListing::sortItems(m_lastListing, m_sortKey, m_sortAscending);
        m_lastListingKey = m_sortKey;
        m_lastListingAscending = m_sortAscending;
    }
    applyFilter();
}

void DirectoryModel::applyFilter()
{
    m_items = DirectoryListing::filterItems(m_lastListing,
                                            DirectoryListing::trimmedQuery(m_filterText));
    publish();
}

void DirectoryModel::showVirtual(const QList<QUrl> &urls)
{
    stopWatching();
    m_isVirtual = true;
    m_virtualURLs = urls;
    QList<FileItem> items;
    items.reserve(urls.size());
    for (const QUrl &url : urls) {
        if (std::optional<FileItem> item = FileItem::fromURL(url))
            items.append(std::move(*item));
    }
    m_items = std::move(items);
    publish();
}

void DirectoryModel::shutdown()
{
    stopWatching();
}

bool DirectoryModel::fuzzyMatches(const QString &name, const QString &query)
{
    return DirectoryListing::FuzzyQuery(query).matches(name);
}

void DirectoryModel::publish()
{
    if (m_onChange)
        m_onChange();
}

void DirectoryModel::startWatching()
{
    stopWatching();
    if (m_directoryURL.isEmpty() || !m_directoryURL.isLocalFile())
        return;
    if (!m_watcher) {
        m_watcher = new FolderWatcher(this);
        connect(m_watcher, &FolderWatcher::changed, this, &DirectoryModel::scheduleReload);
    }
    m_watcher->watch(PathCodec::fromUrl(m_directoryURL));
}

void DirectoryModel::stopWatching()
{
    if (m_watcher)
        m_watcher->stop();
}

void DirectoryModel::scheduleReload()
{
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(reloadDelayMs, this, &DirectoryModel::reloadAfterChanges);
}

void DirectoryModel::reloadAfterChanges()
{
    m_reloadPending = false;
    if (m_isVirtual)
        return;   // a change seen just before the virtual list was shown: the list stays
    if (m_directoryURL.isEmpty()) {
        reload();
        return;
    }
    FolderSizeCache::shared().invalidate(m_directoryURL);
    const QString path = PathCodec::fromUrl(m_directoryURL);
    if (m_directoryURL.isLocalFile() && !pathExists(path)) {
        QString ancestor = path;
        do {
            ancestor = QDir::cleanPath(ancestor + QStringLiteral("/.."));
        } while (ancestor != QLatin1String("/") && !pathExists(ancestor));
        m_directoryURL = PathCodec::toUrl(ancestor);
        m_isVirtual = false;
        m_virtualURLs.clear();
        reload();
        startWatching();
        return;
    }
    reload();
    // The folder was replaced under the same name (removed and made again): the old
    // watch died with the old folder, so watch the new one.
    if (!m_isVirtual && m_watcher && !m_watcher->isWatching())
        startWatching();
}
