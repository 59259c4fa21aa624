#include "model/foldersizecache.h"

#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/virtualfolders.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Walks of one lane under way at once.
constexpr int walksPerLane = 2;

// How long the application's end waits for the walks it stopped: they poll their token
// between entries, so only one held by a file system that does not answer takes longer.
constexpr std::chrono::milliseconds endWait{250};

FolderSizeCache *sharedCache = nullptr;

// Folders still to read, shared by the walk's threads. A folder is taken by one thread,
// read whole, and its subfolders are put back for any thread to take. A folder is
// entered once, however many names lead to it (a bind mount of a folder inside itself).
class WalkQueue
{
public:
    explicit WalkQueue(const CancelToken &cancel) : m_cancel(cancel) {}

    void push(std::vector<QByteArray> &folders)
    {
        if (folders.empty())
            return;
        {
            std::lock_guard lock(m_mutex);
            for (QByteArray &f : folders)
                m_folders.push_back(std::move(f));
        }
        folders.clear();
        m_ready.notify_all();
    }

    // Waits for a folder; false when every folder has been read or the walk is cancelled.
    bool take(QByteArray &folder)
    {
        std::unique_lock lock(m_mutex);
        --m_busy;
        for (;;) {
            if (m_cancel.isCancelled()) {
                m_folders.clear();
                m_ready.notify_all();
                return false;
            }
            if (!m_folders.empty()) {
                folder = std::move(m_folders.back());
                m_folders.pop_back();
                ++m_busy;
                return true;
            }
            if (m_busy == 0) {
                m_ready.notify_all();
                return false;
            }
            m_ready.wait(lock);
        }
    }

    // True the first time a folder is met.
    bool enter(dev_t device, ino_t inode)
    {
        std::lock_guard lock(m_mutex);
        return m_entered.insert({device, inode}).second;
    }

    void setWorkers(int n) { m_busy = n; }
    // A counted worker that never started.
    void dropWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_ready.notify_all();
    }

private:
    const CancelToken m_cancel;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<QByteArray> m_folders;
    std::set<std::pair<dev_t, ino_t>> m_entered;
    int m_busy = 0;
};

qint64 readFolder(const QByteArray &path, dev_t device, WalkQueue &queue,
                  std::vector<QByteArray> &subfolders, const CancelToken &cancel)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    // Another file system (a mount point) is not ours; a folder met before is counted.
    if (::fstat(fd, &st) != 0 || st.st_dev != device || !queue.enter(st.st_dev, st.st_ino)) {
        ::close(fd);
        return 0;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    qint64 total = 0;
    while (const struct dirent *entry = ::readdir(dir)) {
        if (cancel.isCancelled())
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (entry->d_type == DT_DIR) {
            subfolders.push_back(path + '/' + name);
            continue;
        }
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            subfolders.push_back(path + '/' + name);
        else
            total += qint64(st.st_size);
    }
    ::closedir(dir);
    return total;
}

QString parentOf(const QString &key)
{
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : key.left(slash);
}

// key is folder or lies below it.
bool atOrBelow(const QString &key, const QString &folder)
{
    if (folder == u"/")
        return key.startsWith(QLatin1Char('/'));
    return key == folder || (key.startsWith(folder) && key.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

// The walks' threads and what they share with the cache. A thread, once made, takes
// one walk after another for the life of the process; what a walk hands to the main
// thread goes there only while the application lives.
class FolderSizeCache::Threads
{
public:
    // What a walk gives the main thread: nothing, or a function to run there.
    using Job = std::function<std::function<void()>()>;

    explicit Threads(QObject *context) : m_context(context) {}

    // Runs job on a waiting thread or a new one; false when no thread can be made.
    bool run(Job job)
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return false;
        if (m_waiting <= qsizetype(m_jobs.size())) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error &) {
                return false;
            }
            ++m_waiting; // counted from now, so that the next job does not make another
        }
        m_jobs.push_back(std::move(job));
        m_work.notify_one();
        return true;
    }

    // Nothing is handed over any more; waits up to `wait` for the walks under way, which
    // have been told to stop.
    void end(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_mutex);
        m_ended = true;
        m_jobs.clear();
        m_idle.wait_for(lock, wait, [this] { return m_busy == 0; });
    }

private:
    void serve()
    {
        ::pthread_setname_np(::pthread_self(), "tx-folder-size");
        // Below the interface's threads; the walks' helpers inherit this.
        ::setpriority(PRIO_PROCESS, ::gettid(), 10);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return !m_jobs.empty(); });
            --m_waiting;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_busy;
            lock.unlock();
            std::function<void()> result = job();
            job = nullptr;
            lock.lock();
            if (result && !m_ended)
                QMetaObject::invokeMethod(m_context, std::move(result), Qt::QueuedConnection);
            --m_busy;
            ++m_waiting;
            m_idle.notify_all();
        }
    }

    QObject *const m_context;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    qsizetype m_waiting = 0; // threads waiting for a job, or about to
    int m_busy = 0;
    bool m_ended = false;
};

FolderSizeCache &FolderSizeCache::shared()
{
    // Kept for the life of the process: a walk left behind at the end may still hold it.
    if (!sharedCache)
        sharedCache = new FolderSizeCache;
    return *sharedCache;
}

FolderSizeCache::FolderSizeCache() : m_threads(std::make_unique<Threads>(&m_context))
{
    qAddPostRoutine([] { sharedCache->end(); });
}

std::optional<qint64> FolderSizeCache::walk(const QString &path, const CancelToken &cancel)
{
    QByteArray root = PathCodec::encode(path);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    struct stat st;
    if (::stat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return cancel.isCancelled() ? std::nullopt : std::optional<qint64>(0);
    // The virtual file system's FUSE folder shows a link as what it points at: only the
    // file system itself can tell the links, and a looping link would be walked forever.
    const VirtualFolders::Mount mount = VirtualFolders::mountOf(path);
    if (VirtualFolders::isVirtual(mount))
        return VirtualFolders::totalThroughVfs(path, cancel);
    const dev_t device = st.st_dev;

    // Reading folders is latency-bound (metadata waits), so a few threads overlap the
    // waits; on a warm cache they share the work of the stat calls.
    const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    WalkQueue queue(cancel);
    queue.setWorkers(workers);
    std::atomic<qint64> total{0};
    // Below "/" the paths read "//name", which the system takes as "/name".
    std::vector<QByteArray> first{root};
    queue.push(first);
    auto work = [&] {
        std::vector<QByteArray> found;
        qint64 sum = 0;
        QByteArray folder;
        while (queue.take(folder)) {
            sum += readFolder(folder, device, queue, found, cancel);
            queue.push(found);
        }
        total += sum;
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < workers; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            queue.dropWorker(); // out of threads: the others share its part
        }
    }
    work();
    for (std::thread &t : helpers)
        t.join();
    if (cancel.isCancelled())
        return std::nullopt;
    return total.load();
}

std::optional<qint64> FolderSizeCache::size(const QUrl &folder)
{
    const QString key = PathCodec::fromUrl(folder);
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    if (m_ended || m_walks.count(key) || isStopped(key))
        return std::nullopt;
    const VirtualFolders::Mount mount = VirtualFolders::mountOf(key);
    Walk &walk = m_walks[key];
    walk.lane = VirtualFolders::isRemote(mount) ? mount.point : QString();
    m_waiting.append(key);
    startWaiting();
    return std::nullopt;
}

// Starts what waits, in the order asked, as far as each lane has room.
void FolderSizeCache::startWaiting()
{
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        const QString key = *it;
        Walk &walk = m_walks[key];
        if (m_running.value(walk.lane) >= walksPerLane) {
            ++it;
            continue;
        }
        it = m_waiting.erase(it);
        walk.id = ++m_lastId;
        if (!startWalk(key, walk)) {
            // Out of threads: whoever shows the folder asks again on the next paint.
            m_walks.erase(key);
            continue;
        }
        ++m_running[walk.lane];
    }
}

bool FolderSizeCache::startWalk(const QString &key, const Walk &walk)
{
    return m_threads->run([this, key, lane = walk.lane, id = walk.id, token = walk.token] {
        const std::optional<qint64> total = FolderSizeCache::walk(key, token);
        // The lane has room again only once this thread is free, stopped or not: a walk
        // stuck in a hung file system keeps its place.
        return std::function<void()>(
            [this, key, lane, id, total] { walkEnded(key, lane, id, total); });
    });
}

void FolderSizeCache::walkEnded(const QString &key, const QString &lane, quint64 id,
                                std::optional<qint64> total)
{
    // A walk dropped meanwhile (and perhaps asked for again) is no longer this one.
    if (const auto it = m_walks.find(key); it != m_walks.end() && it->second.id == id) {
        if (total && !it->second.stale)
            m_cache.insert(key, *total);
        m_walks.erase(it);
        // Posted for a stale walk too: whoever asked asks again and starts a fresh walk.
        NotificationCenter::shared().post(QLatin1String(updated));
    }
    laneFreed(lane);
}

void FolderSizeCache::laneFreed(const QString &lane)
{
    if (--m_running[lane] <= 0)
        m_running.remove(lane);
    startWaiting();
}

void FolderSizeCache::invalidate(const QUrl &under)
{
    const QString prefix = PathCodec::fromUrl(under);
    // A change below a folder changes the totals of every folder that holds it too.
    const auto affected = [&prefix](const QString &key) {
        return key.startsWith(prefix) || key == QLatin1String("/")
               || (prefix.size() > key.size() && prefix.startsWith(key)
                   && prefix.at(key.size()) == QLatin1Char('/'));
    };
    m_cache.removeIf([&](const auto &entry) { return affected(entry.key()); });
    for (auto &[key, walk] : m_walks) {
        if (affected(key))
            walk.stale = true;
    }
}

// Stops the walk of key, waiting or under way; whoever still shows it asks again.
void FolderSizeCache::drop(const QString &key)
{
    m_waiting.removeAll(key);
    if (const auto it = m_walks.find(key); it != m_walks.end()) {
        it->second.token.cancel();
        m_walks.erase(it);
    }
}

void FolderSizeCache::end()
{
    m_ended = true;
    for (auto &[key, walk] : m_walks)
        walk.token.cancel();
    m_walks.clear();
    m_waiting.clear();
    m_threads->end(endWait);
}

void FolderSizeCache::setShownFolder(const void *view, const QUrl &folder)
{
    if (folder.isEmpty())
        m_shown.remove(view);
    else
        m_shown.insert(view, PathCodec::fromUrl(folder));
    // A view shows the sizes of its folder's subfolders (the flat view, of any below it)
    // and an information window asks for the folder it is about, whose parent is shown.
    QList<QString> unwanted;
    for (const auto &[key, walk] : m_walks) {
        const QString parent = parentOf(key);
        const bool wanted = std::any_of(m_shown.cbegin(), m_shown.cend(), [&](const QString &f) {
            return atOrBelow(parent, f) || atOrBelow(key, f);
        });
        if (!wanted)
            unwanted << key;
    }
    for (const QString &key : unwanted)
        drop(key);
    if (!unwanted.isEmpty())
        NotificationCenter::shared().post(QLatin1String(updated));
}

void FolderSizeCache::stopWalksUnder(const QUrl &mountPoint)
{
    const QString point = PathCodec::fromUrl(mountPoint);
    if (!m_stopped.contains(point))
        m_stopped << point;
    QList<QString> keys;
    for (const auto &[key, walk] : m_walks) {
        if (atOrBelow(key, point))
            keys << key;
    }
    for (const QString &key : keys)
        drop(key);
}

void FolderSizeCache::resumeWalksUnder(const QUrl &mountPoint)
{
    m_stopped.removeAll(PathCodec::fromUrl(mountPoint));
}

bool FolderSizeCache::isStopped(const QString &key) const
{
    return std::any_of(m_stopped.cbegin(), m_stopped.cend(),
                       [&](const QString &point) { return atOrBelow(key, point); });
}
