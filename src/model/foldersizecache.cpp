#include "model/foldersizecache.h"

#include "platform/dispatch.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders still to read, shared by the walk's threads. A folder is taken by one thread,
// read whole, and its subfolders are put back for any thread to take.
class WalkQueue
{
public:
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

    // Waits for a folder; false when every folder has been read.
    bool take(QByteArray &folder)
    {
        std::unique_lock lock(m_mutex);
        --m_busy;
        for (;;) {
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
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<QByteArray> m_folders;
    int m_busy = 0;
};

qint64 readFolder(const QByteArray &path, dev_t device, std::vector<QByteArray> &subfolders)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != device) { // a mount point: not ours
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

} // namespace

FolderSizeCache &FolderSizeCache::shared()
{
    static FolderSizeCache *cache = new FolderSizeCache;
    return *cache;
}

qint64 FolderSizeCache::walk(const QString &path)
{
    QByteArray root = PathCodec::encode(path);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    struct stat st;
    if (::stat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    const dev_t device = st.st_dev;

    // Reading folders is latency-bound (metadata waits), so a few threads overlap the
    // waits; on a warm cache they share the work of the stat calls.
    const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    WalkQueue queue;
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
            sum += readFolder(folder, device, found);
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
    return total;
}

std::optional<qint64> FolderSizeCache::size(const QUrl &folder)
{
    const QString key = PathCodec::fromUrl(folder);
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    if (m_pending.contains(key))
        return std::nullopt;
    static quint64 counter = 0;
    const quint64 generation = ++counter;
    m_pending.insert(key);
    m_generation.insert(key, generation);
    Dispatch::utilityPool()->start([this, key, generation] {
        // Below the interface's threads; the walk's helpers inherit this.
        ::setpriority(PRIO_PROCESS, ::gettid(), 10);
        const qint64 total = walk(key);
        Dispatch::onMain([this, key, generation, total] { finished(key, generation, total); });
    });
    return std::nullopt;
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
    for (auto it = m_generation.begin(); it != m_generation.end(); ++it) {
        if (affected(it.key()))
            it.value() = 0; // matches no walk: its total is stale
    }
}

void FolderSizeCache::finished(const QString &key, quint64 generation, qint64 total)
{
    m_pending.remove(key);
    if (m_generation.value(key) == generation)
        m_cache.insert(key, total);
    m_generation.remove(key);
    // Posted for a stale walk too: whoever asked asks again and starts a fresh walk.
    NotificationCenter::shared().post(QLatin1String(updated));
}
