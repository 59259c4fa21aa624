#pragma once

#include "model/fileitem.h"
#include "model/fileitemrows.h"
#include "model/listinglabels.h"
#include "platform/backgroundwork.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class FolderWatcher;

// The listing of one folder (or of a given list of files) for one pane tab: hidden items
// left out unless shown, an in-order letter filter, folders first, and a reload 0.2 s
// after a burst of changes in the watched folder. Owned by the tab; main thread only.
// Setting the filter, sort or flat view changes nothing until reload().
// A large listing is shown before its colour labels are read: they are read on a worker
// thread and filled in as they come (labelsRead).
class DirectoryModel : public QObject
{
    Q_OBJECT
public:
    enum class SortKey { name, size, date };

    static constexpr int flatLimit = 20000;
    static constexpr int reloadDelayMs = 200;
    // Listings up to this size read their labels before they are shown, which costs a few
    // milliseconds at most; larger ones show their rows first.
    static constexpr int labelsBeforeRowsUpTo = 4000;
    // A new filter over a listing up to this size is matched at once, in about a
    // millisecond; a larger listing is matched on worker threads and its rows change when
    // the matches are ready (isFiltering() until then), so that typing never waits for
    // a million names.
    static constexpr int filterAtOnceUpTo = 20000;

    explicit DirectoryModel(QObject *parent = nullptr);
    ~DirectoryModel() override;

    // The rows shown: the listing as read, or the filter's matches in its order.
    const FileItemRows &items() const { return m_items; }
    // Called synchronously after every change of items().
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    SortKey sortKey() const { return m_sortKey; }
    void setSortKey(SortKey key) { m_sortKey = key; }
    bool sortAscending() const { return m_sortAscending; }
    void setSortAscending(bool ascending) { m_sortAscending = ascending; }
    // As typed; blanks and tabs at both ends are ignored when filtering.
    QString filterText() const { return m_filterText; }
    void setFilterText(const QString &text) { m_filterText = text; }
    bool isFlat() const { return m_isFlat; }
    // True when the flat view shown stopped at flatLimit items: the tree holds more.
    bool isCutAtLimit() const
    {
        return m_isFlat && m_lastListingFlat && m_lastListing.size() >= flatLimit;
    }
    void setFlat(bool flat) { m_isFlat = flat; }

    // Empty when no folder is listed.
    QUrl directoryURL() const { return m_directoryURL; }
    bool isVirtual() const { return m_isVirtual; }

    // Lists and watches the folder (dots resolved).
    void load(const QUrl &url);
    // Reads the folder again; a virtual list shown until now gives way to the folder.
    void reload();
    // Applies a changed filter or sort order to the folder as last read, without reading
    // it again (the watcher keeps that listing current); reads it when there is no such
    // listing (a virtual list, another folder, a changed flat view or hidden-items switch).
    // A new filter over a large listing lands later, through the event loop; whatever
    // changes the rows before then (another filter, a sort, a reload) supersedes it.
    void reapply();
    // A filter is being matched off the main thread; items() still holds the rows shown
    // before it.
    bool isFiltering() const { return m_filtering.isRunning(); }
    // Shows these files that exist, in this order, instead of the folder until the next
    // reload; stops watching meanwhile.
    void showVirtual(const QList<QUrl> &urls);
    // Stops watching; the tab is closing.
    void shutdown();
    // The file system mounted at mountPoint went away, and with it a folder listed from it,
    // unseen by its watcher (a share its file-system service unmounted tells no watcher,
    // and its bridge can answer for a gone folder a moment longer): the listing moves to
    // the nearest folder above the mount point that exists, as after the folder's removal.
    // A folder elsewhere, or a virtual list, stays as it is.
    void mountWentAway(const QString &mountPoint);

    // For the listing the coming reload() reads: marker is called once with the folder as
    // read, before it is sorted, for a byte per record (0 for none), and let go of before
    // the sort; the bytes then follow the records through the sort. Whoever carries
    // something across a reload (the views' selection) resolves it there and frees it
    // before the moment a large listing is at its largest. Set from aboutToReload.
    using ListingMarker = std::function<std::vector<char>(const QList<FileItem> &)>;
    void markNextListing(ListingMarker marker) { m_marker = std::move(marker); }
    // The marks of the listing last read, a byte per record of items().listing() (rows are
    // positions in it); empty when none were asked for. Taking them drops them.
    std::vector<char> takeListingMarks() { return std::exchange(m_listingMarks, {}); }

    // Whether every character of query occurs in name in order, ignoring case and
    // diacritics; characters are grapheme clusters.
    static bool fuzzyMatches(const QString &name, const QString &query);

Q_SIGNALS:
    // reload() is about to read the folder: whoever holds the listing shown until now
    // should let go of it (the model lets go of its own), so that the old and the new
    // listing of a large folder never live together. Emitted synchronously; items() is
    // replaced and the change callback called before reload() returns.
    void aboutToReload();
    // Labels read after the rows were shown have been written into records of items()
    // (in place: every holder of rows of this listing sees them), all of them at
    // positions first to last of items().listing(); nothing else changed.
    void labelsRead(qsizetype first, qsizetype last);

protected:
    bool event(QEvent *event) override;

private:
    void startWatching();
    void stopWatching();
    void scheduleReload();
    void reloadAfterChanges();
    // Lists the nearest existing folder at or above path instead of the folder gone.
    void moveToExistingAncestor(const QString &path);
    void applyFilter();
    void filterInBackground(const QString &query);
    // Drops the filter being matched, if any: the rows are about to change otherwise.
    void cancelFiltering();
    void publish();
    // A new listing (or none) takes the place of the one whose labels may still be read.
    void endLabelReading();
    void readLabelsAfterRows(const QString &folder);
    void startLabelReading(const QString &folder);
    void applyLabels(const std::vector<ListingLabels::Found> &found);

    FileItemRows m_items;
    std::function<void()> m_onChange;
    SortKey m_sortKey = SortKey::name;
    bool m_sortAscending = true;
    QString m_filterText;
    bool m_isFlat = false;
    FolderWatcher *m_watcher = nullptr;
    QUrl m_directoryURL;
    bool m_isVirtual = false;
    QList<QUrl> m_virtualURLs;
    bool m_reloadPending = false;
    // The folder as last read, sorted but not filtered, and what it was read and sorted
    // with.
    QList<FileItem> m_lastListing;
    QUrl m_lastListingURL;
    bool m_lastListingFlat = false;
    bool m_lastListingHidden = false;
    SortKey m_lastListingKey = SortKey::name;
    bool m_lastListingAscending = true;
    // The labels of the listing last read, and a filter being matched: each is dropped
    // when a newer listing or filter supersedes it.
    BackgroundWork m_labelReading{this};
    BackgroundWork m_filtering{this};
    ListingMarker m_marker;
    std::vector<char> m_listingMarks;
};
