#include "platform/mediumfile.h"

#include "platform/pathcodec.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> ending{false};

void markEnding()
{
    ending.store(true);
}

// How often a waiting reader looks at its cancel flag and at the application's end.
constexpr auto pollInterval = std::chrono::milliseconds(50);

} // namespace

// What the reader and the file's thread share. Only plain values: the thread may still
// run after the reader and the application have gone.
struct MediumFile::Channel {
    enum class Op { open, read };

    std::mutex mutex;
    std::condition_variable wake; // the file's thread: a request, or the end
    std::condition_variable answered; // the reader
    bool requested = false;
    bool done = false;
    bool closing = false;
    bool abandoned = false; // the reader gave up waiting once; every later call fails

    Op op = Op::open;
    std::string path;
    off_t offset = 0;
    std::size_t length = 0;

    int fd = -1;
    struct stat status {};
    std::vector<char> buffer;
    ssize_t result = 0;
    int error = 0;

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return requested || closing; });
            if (!requested)
                break;
            requested = false;
            const Op what = op;
            lock.unlock();
            ssize_t got = -1;
            int failure = 0;
            if (what == Op::open) {
                const int opened = ::open(path.c_str(),
                                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                struct stat st {};
                if (opened >= 0 && ::fstat(opened, &st) == 0 && S_ISREG(st.st_mode)) {
                    // Back to blocking reads: a regular file never waits for a writer.
                    ::fcntl(opened, F_SETFL, 0);
                    got = 0;
                    lock.lock();
                    fd = opened;
                    status = st;
                    lock.unlock();
                } else {
                    failure = opened < 0 ? errno : EINVAL;
                    if (opened >= 0)
                        ::close(opened);
                }
            } else {
                std::vector<char> bytes(length);
                do {
                    got = ::pread(fd, bytes.data(), bytes.size(), offset);
                } while (got < 0 && errno == EINTR);
                if (got < 0)
                    failure = errno;
                if (got > 0) {
                    bytes.resize(std::size_t(got));
                    lock.lock();
                    buffer = std::move(bytes);
                    lock.unlock();
                }
            }
            lock.lock();
            result = got;
            error = failure;
            done = true;
            answered.notify_all();
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Hands a request to the file's thread and waits for its answer; false when the answer
    // did not come before cancel or the application's end.
    bool call(Op what, const std::atomic<bool> *cancel)
    {
        std::unique_lock lock(mutex);
        if (abandoned || closing)
            return false;
        op = what;
        done = false;
        requested = true;
        wake.notify_one();
        while (!answered.wait_for(lock, pollInterval, [this] { return done; })) {
            if ((cancel && cancel->load()) || ending.load()) {
                abandoned = true;
                return false;
            }
        }
        return true;
    }

    void close()
    {
        std::lock_guard lock(mutex);
        closing = true;
        wake.notify_one();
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

bool MediumFile::applicationEnding()
{
    return ending.load();
}

std::unique_ptr<MediumFile> MediumFile::openFile(const QString &path,
                                                 const std::atomic<bool> *cancel)
{
    // Post routines run first in the application's destructor, before it waits for the
    // global pool: a reader waiting there for a medium is let go from then on.
    static const bool watching = [] {
        qAddPostRoutine(markEnding);
        return true;
    }();
    Q_UNUSED(watching);
    auto channel = std::make_shared<Channel>();
    channel->path = PathCodec::encode(path).toStdString();
    std::thread([channel] { channel->serve(); }).detach();
    if (!channel->call(Channel::Op::open, cancel) || channel->result != 0) {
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
    {
        std::lock_guard lock(m_channel->mutex);
        m_channel->offset = off_t(pos());
        m_channel->length = std::size_t(std::min<qint64>(maxSize, 1 << 20));
    }
    if (!m_channel->call(Channel::Op::read, m_cancel)) {
        setErrorString(QStringLiteral("the medium did not answer"));
        return -1;
    }
    std::lock_guard lock(m_channel->mutex);
    if (m_channel->result < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(m_channel->error)));
        return -1;
    }
    const qint64 got = m_channel->result;
    std::copy_n(m_channel->buffer.data(), got, data);
    return got;
}
