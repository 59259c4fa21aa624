#include "model/directorymodel.h"

#include "model/directorylisting.h"
#include "model/foldersizecache.h"
#include "model/listinglabels.h"
#include "model/settings.h"
#include "platform/dispatch.h"
#include "platform/folderwatcher.h"
#include "platform/pathcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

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

DirectoryModel::~DirectoryModel()
{
    FolderSizeCache::shared().setShownFolder(this, QUrl());
    cancelFiltering();
    endLabelReading();
}

void DirectoryModel::load(const QUrl &url)
{
    m_directoryURL = standardized(url);
    // Sizes still being summed for the folder left are no longer wanted.
    FolderSizeCache::shared().setShownFolder(this, m_directoryURL);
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
    cancelFiltering();
    endLabelReading();
    m_listingMarks = {};
    Q_EMIT aboutToReload();
    ListingMarker marker = std::exchange(m_marker, nullptr);
    // Not clear(), which would keep an empty buffer of the old size for a list still
    // shared.
    m_items = {};
    m_lastListing = {};
    m_lastListingURL.clear();
    if (m_directoryURL.isEmpty() || !m_directoryURL.isLocalFile()) {
        publish();
        return;
    }
    const bool showHidden = ViewSettings::showHiddenFiles();
    const QString path = PathCodec::fromUrl(m_directoryURL);
    QList<FileItem> items = m_isFlat
                                ? DirectoryListing::listTree(path, showHidden, flatLimit, false)
                                : DirectoryListing::listFolder(path, showHidden, false);
    // A flat listing spans many folders: its labels are read by path.
    const QString labelFolder = m_isFlat ? QString() : path;
    const bool labelsAfterRows = items.size() > labelsBeforeRowsUpTo;
    if (!labelsAfterRows)
        ListingLabels::readInto(items, labelFolder);
    std::vector<char> marks;
    if (marker) {
        marks = marker(std::as_const(items));
        marker = nullptr; // with whatever it held, before the sort
    }
    DirectoryListing::sortItems(items, m_sortKey, m_sortAscending, &marks);
    m_listingMarks = std::move(marks);
    m_lastListing = std::move(items);
    m_lastListingURL = m_directoryURL;
    m_lastListingFlat = m_isFlat;
    m_lastListingHidden = showHidden;
    m_lastListingKey = m_sortKey;
    m_lastListingAscending = m_sortAscending;
    applyFilter();
    if (labelsAfterRows)
        readLabelsAfterRows(labelFolder);
}

void DirectoryModel::reapply()
{
    const bool showHidden = ViewSettings::showHiddenFiles();
    if (m_isVirtual || m_directoryURL.isEmpty() || m_lastListingURL != m_directoryURL
        || m_lastListingFlat != m_isFlat || m_lastListingHidden != showHidden) {
        reload();
        return;
    }
    m_listingMarks = {};
    // A keystroke in the filter leaves the order alone: the sorted listing is only
    // filtered again, which keeps its order.
    if (m_lastListingKey != m_sortKey || m_lastListingAscending != m_sortAscending) {
        cancelFiltering();
        m_items = {}; // let the sort reuse the listing's storage
        DirectoryListing::sortItems(m_lastListing, m_sortKey, m_sortAscending);
        m_lastListingKey = m_sortKey;
        m_lastListingAscending = m_sortAscending;
        applyFilter();
        return;
    }
    const QString query = DirectoryListing::trimmedQuery(m_filterText);
    // No query shows the listing whole, at once.
    if (m_lastListing.size() <= filterAtOnceUpTo || query.isEmpty())
        applyFilter();
    else
        filterInBackground(query);
}

void DirectoryModel::applyFilter()
{
    cancelFiltering();
    m_items = DirectoryListing::filterItems(m_lastListing,
                                            DirectoryListing::trimmedQuery(m_filterText));
    publish();
}

void DirectoryModel::filterInBackground(const QString &query)
{
    // The worker holds the listing too and reads only names from it, as the label reader
    // does; a sort meanwhile reorders a copy of it, never the records being read.
    m_filtering.start(
        [listing = m_lastListing, query](const CancelToken &token) {
            return DirectoryListing::filterItems(listing, query, token.flag());
        },
        [this](FileItemRows rows) {
            m_items = std::move(rows);
            publish();
        },
        [](FileItemRows rows) {
            // Superseded after the matches were sent. Rows of a listing read again since
            // are its last holder: a million records are freed off the main thread.
            if (rows.holdsListingAlone())
                Dispatch::global([rows = std::move(rows)]() mutable { rows = {}; });
        });
}

void DirectoryModel::cancelFiltering()
{
    m_filtering.cancel();
}

void DirectoryModel::showVirtual(const QList<QUrl> &urls)
{
    stopWatching();
    cancelFiltering();
    endLabelReading();
    m_listingMarks = {};
    m_isVirtual = true;
    m_virtualURLs = urls;
    QList<FileItem> items;
    items.reserve(urls.size());
    for (const QUrl &url : urls) {
        if (std::optional<FileItem> item = FileItem::fromURL(url))
            items.append(std::move(*item));
    }
    m_items = FileItemRows(std::move(items));
    publish();
}

void DirectoryModel::shutdown()
{
    stopWatching();
    cancelFiltering();
    endLabelReading();
}

void DirectoryModel::endLabelReading()
{
    m_labelReading.cancel();
}

namespace {
// Starts reading the labels of the listing of one generation.
class StartLabelReading : public QEvent
{
public:
    static QEvent::Type type()
    {
        static const int registered = QEvent::registerEventType();
        return QEvent::Type(registered);
    }
    StartLabelReading(quint64 generation, QString folder)
        : QEvent(type()), generation(generation), folder(std::move(folder))
    {
    }
    const quint64 generation;
    const QString folder;
};
} // namespace

void DirectoryModel::readLabelsAfterRows(const QString &folder)
{
    // The reading starts once the rows are drawn: the views' repaints wait in the queue
    // at the same low priority, ahead of this. Until then the listing's last steps and the
    // first paint have the processor to themselves.
    QCoreApplication::postEvent(this, new StartLabelReading(m_labelReading.generation(), folder),
                                Qt::LowEventPriority);
}

bool DirectoryModel::event(QEvent *event)
{
    if (event->type() != StartLabelReading::type())
        return QObject::event(event);
    const auto *start = static_cast<const StartLabelReading *>(event);
    if (start->generation == m_labelReading.generation())
        startLabelReading(start->folder);
    return true;
}

void DirectoryModel::startLabelReading(const QString &folder)
{
    // The worker shares the listing and reads only names from it; the main thread
    // writes only labels.
    m_labelReading.startPosting([this, listing = m_lastListing, folder](const CancelToken &token,
                                                                        const auto &post) mutable {
        ListingLabels::readInBatches(std::move(listing), folder, token.flag(),
                                     [&](std::vector<ListingLabels::Found> found) {
                                         post([this, found = std::move(found)] {
                                             applyLabels(found);
                                         });
                                     });
    });
}

void DirectoryModel::applyLabels(const std::vector<ListingLabels::Found> &found)
{
    if (found.empty())
        return;
    // Written in place, into the storage that the shown rows share (filtered rows are
    // positions in it), rather than copying a listing of a million records to set a few
    // labels: a label read late is the only part of a record set after it was built.
    auto *listing = const_cast<FileItem *>(m_lastListing.constData());
    const qsizetype n = m_lastListing.size();
    qsizetype first = n, last = -1;
    auto write = [&](qsizetype position, int label) {
        listing[position].labelNumber = label;
        first = std::min(first, position);
        last = std::max(last, position);
    };
    QHash<const void *, int> resorted;
    for (const ListingLabels::Found &one : found) {
        if (one.index < n && ListingLabels::nameKey(listing[one.index]) == one.nameKey)
            write(one.index, one.label);
        else
            resorted.insert(one.nameKey, one.label);
    }
    if (!resorted.isEmpty()) {
        for (qsizetype i = 0; i < n; ++i) {
            const auto at = resorted.constFind(ListingLabels::nameKey(listing[i]));
            if (at != resorted.cend())
                write(i, *at);
        }
    }
    if (last >= 0)
        Q_EMIT labelsRead(first, last);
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

void DirectoryModel::moveToExistingAncestor(const QString &path)
{
    QString ancestor = path;
    while (ancestor != QLatin1String("/") && !pathExists(ancestor))
        ancestor = QDir::cleanPath(ancestor + QStringLiteral("/.."));
    m_directoryURL = PathCodec::toUrl(ancestor);
    FolderSizeCache::shared().setShownFolder(this, m_directoryURL);
    m_isVirtual = false;
    m_virtualURLs.clear();
    reload();
    startWatching();
}

void DirectoryModel::mountWentAway(const QString &mountPoint)
{
    if (m_isVirtual || !m_directoryURL.isLocalFile() || mountPoint.isEmpty())
        return;
    const QString path = PathCodec::fromUrl(m_directoryURL);
    const QString point = QDir::cleanPath(mountPoint);
    if (point == QLatin1String("/")
        || (path != point && !path.startsWith(point + QLatin1Char('/'))))
        return;
    // The mount point itself can answer from the bridge's cache: start above it.
    moveToExistingAncestor(QDir::cleanPath(point + QStringLiteral("/..")));
}

void DirectoryModel::reloadAfterChanges()
{
    m_reloadPending = false;
    if (m_isVirtual)
        return; // a change seen just before the virtual list was shown: the list stays
    if (m_directoryURL.isEmpty()) {
        reload();
        return;
    }
    FolderSizeCache::shared().invalidate(m_directoryURL);
    const QString path = PathCodec::fromUrl(m_directoryURL);
    if (m_directoryURL.isLocalFile() && !pathExists(path)) {
        moveToExistingAncestor(QDir::cleanPath(path + QStringLiteral("/..")));
        return;
    }
    reload();
    // The folder was replaced under the same name (removed and made again): the old
    // watch died with the old folder, so watch the new one.
    if (!m_isVirtual && m_watcher && !m_watcher->isWatching())
        startWatching();
}
