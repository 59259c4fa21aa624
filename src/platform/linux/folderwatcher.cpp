/*
 * Turns inotify events into FolderWatcher::changed(). watch() enters the watcher in the hub's
 * table under the kernel's watch descriptor; when the inotify descriptor becomes readable, the hub
 * drains it, reduces the events to the set of touched watches and calls deliver() on their
 * watchers. A watcher leaves the table through stop(), which its destructor also calls, or when
 * the kernel ends the watch.
 */
#include "platform/folderwatcher.h"
#include "platform/pathcodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

// One inotify instance for the whole process: the per-user limit on instances is small
// (128 by default) and every pane tab watches a folder. Two watchers of the same folder
// share the kernel's watch descriptor.
class InotifyHub : public QObject
{
public:
    static InotifyHub &shared()
    {
        // Never deleted, so a watcher destroyed late in the program's exit can still reach it.
        static InotifyHub *hub = new InotifyHub;
        return *hub;
    }

    int add(FolderWatcher *watcher, const QString &path)
    {
        if (m_fd < 0)
            return -1;
        // IN_ONLYDIR makes the call fail for anything but a folder. IN_CLOSE_WRITE reports a
        // written file when its writer closes it, not at every write.
        constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
                                  | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF
                                  | IN_ONLYDIR;
        const int wd = inotify_add_watch(m_fd, PathCodec::encode(path).constData(), mask);
        if (wd < 0)
            return -1;
        m_watchers[wd].append(watcher);
        return wd;
    }

    void remove(FolderWatcher *watcher, int wd)
    {
        auto it = m_watchers.find(wd);
        // The entry is already gone when readEvents() has dropped an ended watch but not yet told
        // this watcher.
        if (it == m_watchers.end())
            return;
        it->removeAll(watcher);
        if (it->isEmpty()) {
            // The kernel answers the removal with IN_IGNORED; with the entry erased, that event
            // finds no watchers.
            m_watchers.erase(it);
            inotify_rm_watch(m_fd, wd);
        }
    }

private:
    InotifyHub()
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return;
        if (auto *app = QCoreApplication::instance())
            moveToThread(app->thread());
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }

    void readEvents()
    {
        alignas(struct inotify_event) char buffer[16384];
        // Ten files created in one folder and read in one go give each of its watchers one
        // delivery.
        QHash<int, bool> touched; // wd -> the watch ended
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + off);
                off += ssize_t(sizeof(struct inotify_event)) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost and nothing tells for which folders, so every watch counts
                    // as touched; an end already noted is kept.
                    for (auto it = m_watchers.cbegin(); it != m_watchers.cend(); ++it)
                        touched.insert(it.key(), touched.value(it.key()));
                    continue;
                }
                bool &ended = touched[event->wd];
                // Comes when the folder is deleted, its file system unmounted or the watch
                // removed. A rename does not end the watch.
                if (event->mask & IN_IGNORED)
                    ended = true;
            }
        }
        for (auto it = touched.cbegin(); it != touched.cend(); ++it) {
            QList<QPointer<FolderWatcher>> watchers;
            for (FolderWatcher *w : m_watchers.value(it.key()))
                watchers.append(w);
            if (it.value())
                m_watchers.remove(it.key()); // the kernel dropped the watch
            // A receiver may delete another watcher while we deliver.
            for (const QPointer<FolderWatcher> &w : watchers) {
                if (w)
                    w->deliver(it.key(), it.value());
            }
        }
    }

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QList<FolderWatcher *>> m_watchers;
};

FolderWatcher::FolderWatcher(QObject *parent) : QObject(parent) {}

FolderWatcher::~FolderWatcher()
{
    stop();
}

bool FolderWatcher::watch(const QString &path)
{
    stop();
    m_path = path;
    m_wd = InotifyHub::shared().add(this, path);
    return m_wd >= 0;
}

void FolderWatcher::stop()
{
    if (m_wd >= 0)
        InotifyHub::shared().remove(this, m_wd);
    m_wd = -1;
}

void FolderWatcher::deliver(int wd, bool watchEnded)
{
    if (wd != m_wd)
        return; // re-aimed while events were being delivered
    // Cleared before the signal, so that a receiver sees isWatching() as false and can call
    // watch() again at once.
    if (watchEnded)
        m_wd = -1;
    Q_EMIT changed();
}
