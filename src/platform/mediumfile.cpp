#include "platform/mediumfile.h"

#include "platform/blockingthreads.h"
#include "platform/mounttable.h"
#include "platform/pathcodec.h"
#include "platform/processend.h"
#include "platform/result.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a waiting reader looks at its cancel flag and at the end of the process.
constexpr auto pollInterval = std::chrono::milliseconds(50);
// The most one read asks of the medium.
constexpr std::size_t readLimit = 1 << 20;

// The threads of one medium (a device of the mount table), kept for the life of the
// process; each ends after a while without calls.
std::shared_ptr<BlockingThreads> threadsOfMedium(const QByteArray &path)
{
    static std::mutex mutex;
    static auto *media = new std::map<QByteArray, std::shared_ptr<BlockingThreads>>;
    const QByteArray device = MountTable::mountOf(path).device;
    const std::lock_guard lock(mutex);
    std::shared_ptr<BlockingThreads> &threads = (*media)[device];
    if (!threads)
        threads = std::make_shared<BlockingThreads>("tx-medium", MediumFile::threadsPerMedium,
                                                    BlockingThreads::AtEnd::left);
    return threads;
}

} // namespace

// What the reader and the medium's threads share. Only plain values: a call may still
// run after the reader and the application have gone.
struct MediumFile::Channel {
    enum class Op { open, read };

    std::shared_ptr<BlockingThreads> medium;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool closed = false;
    bool abandoned = false; // the reader gave up waiting once; every later call fails

    std::string path;
    off_t offset = 0;
    std::size_t length = 0;

    int fd = -1;
    struct stat status {};
    std::unique_ptr<char[]> buffer; // reused from read to read, never cleared
    std::size_t capacity = 0;
    ssize_t result = 0;
    int error = 0;

    // On a thread of the medium.
    static void perform(const std::shared_ptr<Channel> &self, Op what)
    {
        Channel &c = *self;
        std::unique_lock lock(c.mutex);
        if (c.abandoned || c.closed)
            return; // nobody waits for it: the medium is not asked
        lock.unlock();
        ssize_t got = -1;
        int failure = 0;
        if (what == Op::open) {
            const int opened = ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat st {};
            if (opened >= 0 && ::fstat(opened, &st) == 0 && S_ISREG(st.st_mode)) {
                // Back to blocking reads: a regular file never waits for a writer.
                ::fcntl(opened, F_SETFL, 0);
                lock.lock();
                if (c.abandoned || c.closed) {
                    lock.unlock();
                    ::close(opened); // opened for a reader that has gone
                    return;
                }
                got = 0;
                c.fd = opened;
                c.status = st;
                lock.unlock();
            } else {
                failure = opened < 0 ? errno : EINVAL;
                if (opened >= 0)
                    ::close(opened);
            }
        } else {
            // The reader waits for this answer and touches neither the buffer nor the
            // descriptor meanwhile; once it has given up, nothing reads them.
            do {
                got = ::pread(c.fd, c.buffer.get(), c.length, c.offset);
            } while (got < 0 && errno == EINTR);
            if (got < 0)
                failure = errno;
        }
        lock.lock();
        c.result = got;
        c.error = failure;
        c.done = true;
        c.answered.notify_all();
    }

    // Hands a call to the medium's threads and waits for its answer; false when the answer
    // did not come before cancel or the end of the process. A call no thread could be
    // made for fails with that error.
    static bool call(const std::shared_ptr<Channel> &self, Op what, const std::atomic<bool> *cancel)
    {
        Channel &c = *self;
        std::unique_lock lock(c.mutex);
        if (c.abandoned || c.closed)
            return false;
        c.done = false;
        lock.unlock();
        if (const int error = c.medium->start([self, what] { perform(self, what); })) {
            lock.lock();
            c.result = -1;
            c.error = error;
            return true;
        }
        lock.lock();
        while (!c.answered.wait_for(lock, pollInterval, [&c] { return c.done; })) {
            if ((cancel && cancel->load()) || ProcessEnd::hasBegun()) {
                c.abandoned = true;
                return false;
            }
        }
        return true;
    }

    // The descriptor, if any, is closed on the medium's threads: a close may wait on it too.
    void close()
    {
        int open = -1;
        {
            const std::lock_guard lock(mutex);
            closed = true;
            std::swap(open, fd);
        }
        if (open >= 0 && medium->start([open] { ::close(open); }) != 0)
            ::close(open);
    }
};

MediumFile::MediumFile(std::shared_ptr<Channel> channel, qint64 size)
    : m_channel(std::move(channel)), m_size(size)
{
}

MediumFile::~MediumFile()
{
    m_channel->close();
}

std::unique_ptr<MediumFile> MediumFile::openFile(const QString &path,
                                                 const std::atomic<bool> *cancel)
{
    auto channel = std::make_shared<Channel>();
    const QByteArray bytes = PathCodec::encode(path);
    channel->path = bytes.toStdString();
    channel->medium = threadsOfMedium(bytes);
    if (!Channel::call(channel, Channel::Op::open, cancel) || channel->result != 0) {
        channel->close();
        return nullptr;
    }
    std::unique_ptr<MediumFile> file(new MediumFile(channel, qint64(channel->status.st_size)));
    file->m_cancel = cancel;
    // Unbuffered: each read asks for the bytes at pos(), as the readers ask for them.
    file->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return file;
}

bool MediumFile::gaveUp() const
{
    std::lock_guard lock(m_channel->mutex);
    return m_channel->abandoned;
}

qint64 MediumFile::readData(char *data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    Channel &c = *m_channel;
    {
        std::lock_guard lock(c.mutex);
        // A read given up on may still be under way on the medium's thread, writing into
        // the buffer: it is never touched again, let alone freed for a larger one.
        if (c.abandoned || c.closed) {
            setErrorString(QStringLiteral("the medium did not answer"));
            return -1;
        }
        c.offset = off_t(pos());
        c.length = std::min<std::size_t>(std::size_t(maxSize), readLimit);
        if (c.capacity < c.length) {
            c.buffer.reset(new char[c.length]);
            c.capacity = c.length;
        }
    }
    if (!Channel::call(m_channel, Channel::Op::read, m_cancel)) {
        setErrorString(QStringLiteral("the medium did not answer"));
        return -1;
    }
    std::lock_guard lock(c.mutex);
    if (c.result < 0) {
        setErrorString(errnoDescription(c.error));
        return -1;
    }
    std::copy_n(c.buffer.get(), c.result, data);
    return c.result;
}
