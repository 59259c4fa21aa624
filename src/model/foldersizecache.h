#pragma once

#include "platform/backgroundwork.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

// Total sizes of folder trees, answered from memory or computed by a background walk
// that announces its result with "Talvorandix.folderSizeUpdated". One shared instance;
// main thread.
//
// Walks run at most two at a time per lane: folders on local disks share one lane, and
// each network or FUSE file system has a lane of its own, so that a slow or endless
// remote tree never holds up the sizes of other folders. A walk stops when nothing shown
// needs it any more (the views showing folders above it moved away or closed) or when
// its file system is to be unmounted.
//
// Walks run on threads of the cache's own that wait for the next walk rather than end: a
// thread that has walked a share holds the desktop file-system client's connections,
// whose teardown at a thread's end races with the D-Bus worker (seen to crash). As the
// application object is destroyed every walk stops and the end waits a moment for them;
// from then on the threads only wait, and one held by a file system that stopped
// answering hands nothing over when it comes back. No walk starts after that.
class FolderSizeCache
{
public:
    static constexpr const char *updated = "Talvorandix.folderSizeUpdated";

    static FolderSizeCache &shared();

    // The known total in bytes, or nothing while it is being computed (a walk starts
    // on the first request).
    std::optional<qint64> size(const QUrl &folder);
    // Forgets every total whose path begins with the folder's path, and those of the
    // folders that hold it; a walk of such a folder that is under way will not store
    // its result.
    void invalidate(const QUrl &under);

    // What a folder view (one tab's listing) shows; an empty URL when it shows nothing
    // any more. A running walk that is neither at nor below any shown folder stops.
    void setShownFolder(const void *view, const QUrl &folder);
    // An unmount or eject of the file system at mountPoint was asked: its walks stop at
    // once and none starts there until resumeWalksUnder().
    void stopWalksUnder(const QUrl &mountPoint);
    void resumeWalksUnder(const QUrl &mountPoint);

    // Sums the sizes of everything below path that is not a folder, without following
    // symbolic links, entering a folder twice or leaving path's file system; unreadable
    // parts count 0. Nothing when cancelled. Any thread.
    static std::optional<qint64> walk(const QString &path,
                                      const CancelToken &cancel = CancelToken());

private:
    struct Walk {
        QString lane; // empty: local disks
        bool stale = false; // invalidated while under way: its total is not stored
        quint64 id = 0; // once started: tells its result from an earlier walk's of the folder
        CancelToken token;
    };
    class Threads;

    FolderSizeCache();
    void startWaiting();
    bool startWalk(const QString &key, const Walk &walk);
    void walkEnded(const QString &key, const QString &lane, quint64 id,
                   std::optional<qint64> total);
    void laneFreed(const QString &lane);
    void drop(const QString &key);
    bool isStopped(const QString &key) const;
    // Runs as the application object is destroyed.
    void end();

    QObject m_context; // delivers results to the main thread
    std::shared_ptr<Threads> m_threads; // its threads wait on it for the life of the process
    quint64 m_lastId = 0;
    bool m_ended = false;
    QHash<QString, qint64> m_cache;
    std::map<QString, Walk> m_walks; // pending keys: waiting for a lane or under way
    QList<QString> m_waiting; // in the order asked
    QHash<QString, int> m_running; // threads still busy per lane, stale walks included
    QHash<const void *, QString> m_shown;
    QList<QString> m_stopped;
};
