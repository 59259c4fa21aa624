#include "tools/pendingoutput.h"

#include "model/fileoperations.h"
#include "platform/onceperkey.h"
#include "platform/pagebuffer.h"
#include "platform/pathcodec.h"

#include <QUuid>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return PathCodec::encode(path);
}

// The temporaries of this process, readable from a signal handler: a list that only
// grows at its head (nodes are never freed or reused, so a handler never reads a path
// being written), each node holding the path's bytes and whether it may still exist.
struct LiveTemporary {
    char *path = nullptr;
    std::atomic<bool> live{true};
    LiveTemporary *next = nullptr;
};
std::atomic<LiveTemporary *> liveTemporaries{nullptr};

LiveTemporary *registerTemporary(const QByteArray &path)
{
    auto *node = new LiveTemporary;
    node->path = new char[size_t(path.size()) + 1];
    std::memcpy(node->path, path.constData(), size_t(path.size()) + 1);
    node->next = liveTemporaries.load();
    while (!liveTemporaries.compare_exchange_weak(node->next, node)) {
    }
    return node;
}

void forgetTemporary(LiveTemporary *node)
{
    if (node)
        node->live = false;
}

extern "C" void removeTemporariesAndDie(int signal)
{
    for (LiveTemporary *node = liveTemporaries.load(); node; node = node->next) {
        if (node->live)
            ::unlink(node->path);
    }
    // The usual end for the signal, so that the caller sees how the tool stopped.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// Puts the temporary at dest only if nothing is there: RENAME_NOREPLACE where the file
// system has it, else a hard link (which also refuses an existing name) and unlink,
// else an exclusive create and a copy. Returns 0 or an errno value.
int moveNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    const int fromFd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fromFd < 0)
        return errno;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0666);
    if (out < 0) {
        const int error = errno;
        ::close(fromFd);
        return error;
    }
    PageBuffer aligned(128 * 1024);
    char *const buffer = aligned.data();
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fromFd, buffer, aligned.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            ::close(out);
            ::close(fromFd);
            if (error) {
                ::unlink(to.constData());
                return error;
            }
            ::unlink(from.constData());
            return 0;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                const int error = errno;
                ::close(out);
                ::close(fromFd);
                ::unlink(to.constData());
                return error;
            }
            done += w;
        }
        offset += n;
    }
}

// Removes our temporaries older than a day from folder, once per folder and process.
void sweepStaleTemporaries(const QString &folder)
{
    static OncePerKey swept;
    if (!swept.claim(folder))
        return;
    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return;
    const time_t dayAgo = ::time(nullptr) - 24 * 60 * 60;
    const size_t prefixLength = std::strlen(PendingOutput::temporaryPrefix);
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, PendingOutput::temporaryPrefix, prefixLength) != 0)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_mtime < dayAgo)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

void PendingOutput::removeTemporariesOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction old = {};
        // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

PendingOutput::PendingOutput(QString folder, QString tempPath, int fd, void *registration)
    : m_folder(std::move(folder)), m_tempPath(std::move(tempPath)), m_fd(fd),
      m_registration(registration)
{
}

PendingOutput::PendingOutput(PendingOutput &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_tempPath(std::move(other.m_tempPath)),
      m_fd(other.m_fd), m_registration(other.m_registration)
{
    other.m_fd = -1;
    other.m_tempPath.clear();
    other.m_registration = nullptr;
}

PendingOutput::~PendingOutput()
{
    discard();
}

void PendingOutput::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_tempPath.isEmpty())
        ::unlink(encoded(m_tempPath).constData());
    m_tempPath.clear();
    forgetTemporary(static_cast<LiveTemporary *>(m_registration));
    m_registration = nullptr;
}

ToolResult<PendingOutput> PendingOutput::create(const QString &folder)
{
    sweepStaleTemporaries(folder);
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = base + QLatin1String(temporaryPrefix)
                             + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray bytes = encoded(path);
        // Known to the signal handler before it exists, so that no moment leaves it behind.
        LiveTemporary *registration = registerTemporary(bytes);
        const int fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666);
        const int error = errno;
        if (fd >= 0)
            return PendingOutput(folder, path, fd, registration);
        forgetTemporary(registration);
        if (error != EEXIST)
            return ToolError::posix(error);
    }
    return ToolError::posix(EEXIST);
}

void PendingOutput::finishWriting()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

ToolResult<bool> PendingOutput::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ToolError::posix(errno);
        done += n;
    }
    return true;
}

ToolResult<QString> PendingOutput::publish(const QString &wantedName)
{
    // Another process may take a free name between the look and the move: then the
    // next free name is tried, never the taken one replaced.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString dest = FileOperations::uniqueDestination(wantedName, m_folder);
        const int error = moveNoReplace(encoded(m_tempPath), encoded(dest));
        if (error == 0) {
            finishWriting();
            m_tempPath.clear();
            forgetTemporary(static_cast<LiveTemporary *>(m_registration));
            m_registration = nullptr;
            return dest;
        }
        if (error != EEXIST)
            return ToolError::posix(error);
    }
    return ToolError::posix(EEXIST);
}

ToolResult<QString> PendingOutput::writeFile(const QString &folder, const QString &wantedName,
                                             const QByteArray &bytes)
{
    auto out = create(folder);
    if (!out)
        return out.error();
    if (auto written = out.value().write(bytes); !written)
        return written.error();
    return out.value().publish(wantedName);
}
