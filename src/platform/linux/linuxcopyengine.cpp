#include "platform/copyengine.h"
#include "platform/filestamp.h"
#include "platform/pagebuffer.h"
#include "platform/pathcodec.h"

#include <QFile>
#include <QHash>
#include <QUuid>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

// Data moves in calls sized to take about a tenth of a second each: after every call the
// callback is asked whether to go on, so pause and cancel are noticed within a fraction of
// a second on the slowest medium, and a fast one moves up to 32 MiB a call, where the
// per-call cost is negligible. A file starts small and each call at most doubles the
// next, so a medium that turns slow is found out within one short call.
constexpr qint64 maxChunk = 32 * 1024 * 1024;
constexpr qint64 minChunk = 64 * 1024;
constexpr qint64 callNanoseconds = 100'000'000;
// Reads and writes between file systems: 128 KiB measured faster than 1 MiB here.
constexpr size_t bufferSize = 128 * 1024;
constexpr const char *aclAccessName = "system.posix_acl_access";
constexpr const char *aclDefaultName = "system.posix_acl_default";

QByteArray encode(const QString &path)
{
    return PathCodec::encode(path);
}

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return path.left(slash);
}

QByteArray partialPathFor(const QByteArray &target)
{
    return folderOf(target) + '/' + CopyEngine::partialPrefix
           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

// Whether the item at path is still the placeholder made as `made`: the same item, and a
// file still empty (a program that opened it and wrote has made it its own).
bool isOwnPlaceholder(const char *path, const struct stat &made)
{
    struct stat now;
    return ::lstat(path, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino
           && (S_ISDIR(now.st_mode) || now.st_size == 0);
}

// Where a file system can neither rename without replacing nor link, the name is made ours
// first by an exclusive create (an empty file, or an empty folder for a folder), and the
// item then replaces that placeholder by a plain rename. A program that makes the name for
// itself after us finds it taken; one that made it first keeps it (EEXIST). Only a program
// that itself replaces whatever stands at the name could still strike between our last look
// and the rename, which no call of such a file system closes. Killed in between, an empty
// item is left at the name, and the item being placed stays where it was.
int renameOverPlaceholder(const char *from, const char *to, bool folder)
{
    struct stat made;
    if (folder) {
        if (::mkdir(to, 0700) != 0)
            return errno;
        if (::lstat(to, &made) != 0)
            return errno;
    } else {
        const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        const int statted = ::fstat(fd, &made);
        const int err = errno;
        ::close(fd);
        if (statted != 0) {
            ::unlink(to);
            return err;
        }
    }
    if (!isOwnPlaceholder(to, made))
        return EEXIST;
    if (::rename(from, to) == 0)
        return 0;
    // A folder placeholder that another program put something in is theirs now.
    const int err = errno == ENOTEMPTY ? EEXIST : errno;
    if (isOwnPlaceholder(to, made)) {
        if (folder)
            ::rmdir(to);
        else
            ::unlink(to);
    }
    return err;
}

// renameat2 with RENAME_NOREPLACE. Where the file system refuses the flag, a hard link plus
// unlink gives the same guarantee for non-folders; where it refuses links too, and for
// folders, the name is made ours first (renameOverPlaceholder). No path here ever replaces
// an item that another program made.
int renameNoReplaceRaw(const char *from, const char *to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    struct stat st;
    if (::lstat(from, &st) != 0)
        return errno;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder) {
        if (::link(from, to) == 0)
            return ::unlink(from) == 0 ? 0 : errno;
        if (errno == EEXIST || errno == EXDEV || errno == ENOENT)
            return errno;
    }
    return renameOverPlaceholder(from, to, folder);
}

struct XattrNames {
    std::vector<char> buffer;
    bool hasAccessAcl = false;
    bool hasDefaultAcl = false;
};

// The source's extended attribute names; an unsupported file system reads as none.
XattrNames listXattrs(int fd, const char *path)
{
    XattrNames names;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0)
                                     : ::llistxattr(path, nullptr, 0);
        if (size <= 0)
            return names;
        names.buffer.resize(size_t(size));
        const ssize_t got = fd >= 0 ? ::flistxattr(fd, names.buffer.data(), names.buffer.size())
                                    : ::llistxattr(path, names.buffer.data(), names.buffer.size());
        if (got >= 0) {
            names.buffer.resize(size_t(got));
            break;
        }
        names.buffer.clear();
        if (errno != ERANGE)
            return names;
    }
    for (size_t i = 0; i < names.buffer.size(); i += std::strlen(names.buffer.data() + i) + 1) {
        const char *name = names.buffer.data() + i;
        names.hasAccessAcl |= std::strcmp(name, aclAccessName) == 0;
        names.hasDefaultAcl |= std::strcmp(name, aclDefaultName) == 0;
    }
    return names;
}

// Copies every extended attribute but the ACLs (which libacl carries across file
// systems). Attributes the target refuses (no user xattrs there, security.* without
// privilege) are skipped, as a copy that keeps all it can is what users expect.
void copyXattrs(int in, int out, const XattrNames &names)
{
    std::vector<char> value(4096);
    for (size_t i = 0; i < names.buffer.size(); i += std::strlen(names.buffer.data() + i) + 1) {
        const char *name = names.buffer.data() + i;
        if (!*name || std::strcmp(name, aclAccessName) == 0
            || std::strcmp(name, aclDefaultName) == 0)
            continue;
        ssize_t size = ::fgetxattr(in, name, value.data(), value.size());
        if (size < 0 && errno == ERANGE) {
            const ssize_t needed = ::fgetxattr(in, name, nullptr, 0);
            if (needed < 0)
                continue;
            value.resize(size_t(needed) + 1);
            size = ::fgetxattr(in, name, value.data(), value.size());
        }
        if (size >= 0)
            ::fsetxattr(out, name, value.data(), size_t(size), 0);
    }
}

} // namespace

// The folders a run has made and not yet given their metadata, by their paths' bytes: at
// any moment the chain of folders a copy of a tree is inside. A folder made there is known
// without reading it: it takes its parent's default ACL as its own and, from a
// set-group-ID parent, the bit; it lives on the parent's file system; and the group it got
// is the one its own new items get (from a set-group-ID folder, on a file system mounted
// to give every item its folder's group, and otherwise alike, the caller's group).
struct CopyEngine::Run::Folders {
    // What a new item in the folder inherits: its group, the set-group-ID bit (folders
    // only) and an ACL (from the folder's default ACL), and the file system it lives on.
    struct Facts {
        bool hasDefaultAcl = false;
        bool setGroupId = false; // the folder has the bit, which its new folders take
        gid_t newItemGroup = 0;
        dev_t device = 0;
    };
    QHash<QByteArray, Facts> made;
};

CopyEngine::Run::Run() : m_folders(std::make_unique<Folders>()) {}
CopyEngine::Run::~Run() = default;

namespace {

using FolderFacts = CopyEngine::Run::Folders::Facts;

const FolderFacts *factsOf(CopyEngine::Run &run, const QByteArray &folder)
{
    const auto found = run.folders().made.constFind(folder);
    return found == run.folders().made.constEnd() ? nullptr : &*found;
}

// The process's file-creation mask, read once without changing it.
mode_t processUmask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
            }
        }
        return mode_t(0777); // unknown: always set the mode explicitly
    }();
    return mask;
}

// The mode `cp -a` gives a copy: the source's; a folder that took the set-group-ID bit
// from its parent keeps it, unless the source's mode sets special bits of its own.
mode_t wantedMode(const struct stat &st, bool inheritedSetGroupId)
{
    const mode_t mode = st.st_mode & 07777;
    return (mode & 07000) || !inheritedSetGroupId ? mode : mode | S_ISGID;
}

// Owner (only where it differs from what the new item got), mode (a chown clears set-id
// bits of a file, so it comes after), then the ACL, which keeps the set-id bits; an ACL
// inherited from the folder's default ACL is replaced by the plain mode when the source
// has none, as `cp -a` does. `parent` is what the run knows of the folder the new item was
// made in (nothing: everything is set); `currentMode` the mode the new item has now,
// special bits included (0 when not known).
void copyOwnerModeAcl(int in, int out, const struct stat &st, const XattrNames &names, bool folder,
                      const FolderFacts *parent, mode_t currentMode, bool inheritedSetGroupId)
{
    static const uid_t user = ::geteuid();
    const bool chowned = !parent || st.st_uid != user || st.st_gid != parent->newItemGroup;
    if (chowned && ::fchown(out, st.st_uid, st.st_gid) != 0) {
        // Not permitted for an ordinary user: keep the group at least where allowed.
        (void)::fchown(out, uid_t(-1), st.st_gid);
    }
    const mode_t mode = wantedMode(st, folder && inheritedSetGroupId);
    if (chowned || currentMode != mode || (parent && parent->hasDefaultAcl))
        ::fchmod(out, mode);
    if (names.hasAccessAcl) {
        if (acl_t acl = acl_get_fd(in)) {
            acl_set_fd(out, acl);
            acl_free(acl);
        }
    } else if (parent ? parent->hasDefaultAcl : acl_extended_fd(out) == 1) {
        if (acl_t acl = acl_from_mode(st.st_mode)) {
            acl_set_fd(out, acl);
            acl_free(acl);
        }
        ::fchmod(out, mode);
    }
    if (folder) {
        // Default ACLs only exist on folders and are only reachable by path.
        char self[64], other[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", in);
        std::snprintf(other, sizeof other, "/proc/self/fd/%d", out);
        if (names.hasDefaultAcl) {
            if (acl_t acl = acl_get_file(self, ACL_TYPE_DEFAULT)) {
                acl_set_file(other, ACL_TYPE_DEFAULT, acl);
                acl_free(acl);
            }
        } else if (!parent || parent->hasDefaultAcl) {
            // A folder made in one without a default ACL has none to remove.
            acl_delete_def_file(other);
        }
    }
}

void copyTimes(int out, const struct stat &st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
}

bool isUnsupportedCopyRange(int err)
{
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF
           || err == ETXTBSY;
}

// The read/write buffer of this thread, made once and never cleared: each read fills
// what it uses. It starts on a page, where the kernel copies fastest.
char *scratchBuffer()
{
    thread_local PageBuffer buffer(bufferSize);
    return buffer.data();
}

// Pairs of file systems (source device, target device) whose kernel answered EXDEV to
// copy_file_range: later files between them go straight to reads and writes instead of
// asking again for every file.
class CrossDeviceMemory
{
public:
    bool refused(dev_t from, dev_t to)
    {
        std::lock_guard lock(m_mutex);
        return m_pairs.count({from, to}) != 0;
    }
    void remember(dev_t from, dev_t to)
    {
        std::lock_guard lock(m_mutex);
        m_pairs.insert({from, to});
    }

private:
    std::mutex m_mutex;
    std::set<std::pair<dev_t, dev_t>> m_pairs;
};

CrossDeviceMemory &crossDevice()
{
    static CrossDeviceMemory *memory = new CrossDeviceMemory;
    return *memory;
}

// How one file's data moves: copy_file_range until the kernel refuses it, in calls of
// `chunk` bytes.
struct DataPath {
    bool useCopyRange = true;
    dev_t from = 0;
    dev_t to = 0;
    qint64 chunk = minChunk;
};

qint64 monotonicNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The size of the next call after one that moved `done` bytes in `elapsed` nanoseconds.
qint64 nextChunk(qint64 chunk, qint64 done, qint64 elapsed)
{
    const qint64 paced = elapsed > 0 ? qint64(double(done) * callNanoseconds / double(elapsed))
                                     : maxChunk;
    return std::clamp<qint64>(std::min(paced, chunk * 2), minChunk, maxChunk);
}

// Copies [start, end) of in to the same offsets of out; end < 0 means up to the end of
// the file. `reached` is the highest offset written, reported after every chunk.
int copyRange(int in, int out, off_t start, off_t end, DataPath &path, qint64 &reached,
              const CopyEngine::StatusCallback &status)
{
    off_t pos = start;
    while (end < 0 || pos < end) {
        const qint64 want = end < 0 ? path.chunk : std::min<qint64>(path.chunk, end - pos);
        const qint64 began = monotonicNs();
        qint64 asked = want;
        ssize_t done = 0;
        if (path.useCopyRange) {
            off_t inOff = pos, outOff = pos;
            done = ::copy_file_range(in, &inOff, out, &outOff, size_t(want), 0);
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                if (!isUnsupportedCopyRange(errno))
                    return errno;
                if (errno == EXDEV)
                    crossDevice().remember(path.from, path.to);
                path.useCopyRange = false;
                continue;
            }
        } else {
            char *buffer = scratchBuffer();
            const size_t n = size_t(std::min<qint64>(want, qint64(bufferSize)));
            asked = qint64(n);
            done = ::pread(in, buffer, n, pos);
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            for (ssize_t written = 0; written < done;) {
                const ssize_t w = ::pwrite(out, buffer + written, size_t(done - written),
                                           pos + written);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                written += w;
            }
        }
        if (done == 0)
            break; // end of file (the source may have shrunk meanwhile)
        if (done >= asked) // a short call says more about the file's end than the medium
            path.chunk = nextChunk(path.chunk, done, monotonicNs() - began);
        pos += done;
        reached = std::max<qint64>(reached, pos);
        if (status && !status(reached))
            return ECANCELED;
    }
    return 0;
}

// Copies the data of a regular file, keeping holes: only the data segments that
// SEEK_DATA/SEEK_HOLE report are copied, and the length is set at the end. `outDevice`
// is the target's file system when the caller knows it (0: asked here).
int copyData(int in, int out, const struct stat &st, dev_t outDevice,
             const CopyEngine::StatusCallback &status)
{
    DataPath path;
    struct stat target;
    if (outDevice == 0 && ::fstat(out, &target) == 0)
        outDevice = target.st_dev;
    if (outDevice != 0) {
        path.from = st.st_dev;
        path.to = outDevice;
        path.useCopyRange = !crossDevice().refused(path.from, path.to);
    }
    qint64 reached = 0;
    if (st.st_size >= maxChunk / 32)
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    const bool sparse = st.st_size > 0 && qint64(st.st_blocks) * 512 < qint64(st.st_size);
    off_t end = st.st_size;
    if (sparse) {
        off_t pos = 0;
        bool seekable = true;
        while (true) {
            const off_t data = ::lseek(in, pos, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO)
                    break; // only a hole remains
                seekable = false;
                break;
            }
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0) {
                seekable = false;
                break;
            }
            const int err = copyRange(in, out, data, hole, path, reached, status);
            if (err)
                return err;
            pos = hole;
        }
        if (!seekable) {
            const int err = copyRange(in, out, 0, -1, path, reached, status);
            if (err)
                return err;
        }
        end = std::max<off_t>(end, reached);
    } else {
        // The new file grows with every write from offset 0: its length is already right,
        // and the size read at open spares a call that would only report the end.
        return st.st_size > 0 ? copyRange(in, out, 0, st.st_size, path, reached, status) : 0;
    }
    if (::ftruncate(out, end) != 0)
        return errno;
    if (status && !status(std::max<qint64>(end, reached)))
        return ECANCELED;
    return 0;
}

// Gives the unnamed file open as fd its name; linkat never replaces, so an item that
// appeared at the name meanwhile stays. The file's own descriptor is the cheaper way
// (Linux 6.10 allows it for the opener of the file; older kernels only with
// CAP_DAC_READ_SEARCH, and answer ENOENT otherwise); the /proc path works everywhere.
int linkUnnamed(int fd, const QByteArray &target)
{
    static std::atomic_bool emptyPathRefused{false};
    if (!emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, target.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT)
            return errno;
    }
    // ENOENT may also mean that the target's folder has gone: the /proc path tells.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
    emptyPathRefused.store(true, std::memory_order_relaxed);
    return 0;
}

// How a regular file gets its name.
enum class Naming {
    // Written unnamed (or under a hidden name) and linked into place once complete.
    linkWhenDone,
    // Written under its own name: the folder it is in is hidden until complete.
    direct,
};

// Copies source, seen as a regular file. `parent` is what the run knows of the folder
// target is made in, if it made that folder.
int copyRegularFile(const QByteArray &source, const QByteArray &target, Naming naming,
                    const CopyEngine::StatusCallback &status, const FolderFacts *parent)
{
    // Opened so that it cannot wait: a FIFO put in the file's place since it was seen
    // would hold the open until a writer came. What was opened must still be a file.
    Fd in(::open(source.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!in.valid())
        return errno == ELOOP ? CopyEngine::sourceChanged : errno; // a link now
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return CopyEngine::sourceChanged;
    const FileStamp opened = FileStamp::of(st);
    const QByteArray folder = folderOf(target);

    // An unnamed file, linked under its name once complete, can never be seen half
    // written, and a crash leaves nothing behind. Where the file system has no unnamed
    // files, a hidden name made with O_EXCL|O_NOFOLLOW is renamed into place instead.
    // Inside a hidden folder the file takes its name at once (never replacing), which
    // spares the link and the unnamed file's bookkeeping.
    QByteArray partial;
    bool named = false; // the file stands under target from the start
    // Unnamed, the file may be made with its final permissions at once.
    mode_t createdMode = st.st_mode & 0777;
    Fd out;
    if (naming == Naming::direct) {
        out.reset(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         createdMode));
        if (!out.valid())
            return errno;
        named = true;
        createdMode &= ~processUmask();
    } else {
        out.reset(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createdMode));
        if (!out.valid()) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return errno;
            partial = partialPathFor(target);
            out.reset(::open(partial.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!out.valid())
                return errno;
            createdMode = 0;
        }
    }
    // A file made in a folder lives on the folder's file system, already known here.
    int err = copyData(in.get(), out.get(), st, parent ? parent->device : 0, status);
    if (!err) {
        const XattrNames names = listXattrs(in.get(), nullptr);
        copyXattrs(in.get(), out.get(), names);
        copyOwnerModeAcl(in.get(), out.get(), st, names, false, parent, createdMode, false);
        copyTimes(out.get(), st);
        // A file written meanwhile (shrunk, grown, rewritten in place, its times put back
        // or not) may have been read half old, half new: such a copy is not the file the
        // user chose.
        const std::optional<FileStamp> now = FileStamp::ofDescriptor(in.get());
        if (!now || !opened.sameDataAs(*now))
            err = CopyEngine::sourceChanged;
    }
    if (!err) {
        if (named) {
        } else if (partial.isEmpty()) {
            err = linkUnnamed(out.get(), target);
        } else {
            err = renameNoReplaceRaw(partial.constData(), target.constData());
        }
    }
    if (err && named)
        ::unlink(target.constData());
    if (err && !partial.isEmpty())
        ::unlink(partial.constData());
    return err;
}

int copySymlink(const QByteArray &source, const QByteArray &target, const struct stat &st)
{
    std::vector<char> text(size_t(std::max<off_t>(st.st_size, 255)) + 1);
    ssize_t length;
    while ((length = ::readlink(source.constData(), text.data(), text.size()))
           >= ssize_t(text.size()))
        text.resize(text.size() * 2);
    if (length < 0)
        return errno;
    text[size_t(length)] = '\0';
    if (::symlink(text.data(), target.constData()) != 0)
        return errno;
    (void)::lchown(target.constData(), st.st_uid, st.st_gid);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// A FIFO is made anew with the source's metadata; opening either end would block.
int copyFifo(const QByteArray &target, const struct stat &st)
{
    if (::mkfifo(target.constData(), 0600) != 0)
        return errno;
    (void)::lchown(target.constData(), st.st_uid, st.st_gid);
    ::chmod(target.constData(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// Removes what lies under the folder open as dirFd, then nothing else.
int removeChildren(int dirFd, bool ownTree)
{
    DIR *dir = ::fdopendir(::dup(dirFd));
    if (!dir)
        return errno;
    int first = 0;
    std::vector<std::pair<std::string, bool>> entries;
    while (struct dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISDIR(st.st_mode);
        }
        entries.emplace_back(e->d_name, isDir);
    }
    ::closedir(dir);
    for (const auto &[name, isDir] : entries) {
        if (isDir) {
            Fd child(
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid() && ownTree && errno == EACCES) {
                ::fchmodat(dirFd, name.c_str(), 0700, 0);
                Fd retry(
                    ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (retry.valid()) {
                    if (const int err = removeChildren(retry.get(), ownTree); err && !first)
                        first = err;
                }
            } else if (child.valid()) {
                if (ownTree)
                    ::fchmod(child.get(), 0700);
                if (const int err = removeChildren(child.get(), ownTree); err && !first)
                    first = err;
            }
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && !first)
                first = errno;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && !first) {
            first = errno;
        }
    }
    return first;
}

class LinuxCopyEngine final : public CopyEngine
{
public:
    int copyItem(const QString &source, const QString &target,
                 const StatusCallback &status) override
    {
        // Nothing is taken as known of a folder the run did not make: the new item's owner
        // and mode are set whatever it got there.
        return copyNonFolder(encode(source), encode(target), Naming::linkWhenDone, status, nullptr);
    }

    int copyItemIntoHiddenFolder(const QString &source, const QString &target, unsigned char type,
                                 const StatusCallback &status, Run &run) override
    {
        const QByteArray dst = encode(target);
        const FolderFacts *parent = factsOf(run, folderOf(dst));
        // A regular file is opened without following links or waiting and checked once
        // open, so the listing's word spares a stat.
        if (type == DT_REG)
            return copyRegularFile(encode(source), dst, Naming::direct, status, parent);
        return copyNonFolder(encode(source), dst, Naming::direct, status, parent);
    }

    static int copyNonFolder(const QByteArray &src, const QByteArray &dst, Naming naming,
                             const StatusCallback &status, const FolderFacts *parent)
    {
        struct stat st;
        if (::lstat(src.constData(), &st) != 0)
            return errno;
        if (S_ISREG(st.st_mode))
            return copyRegularFile(src, dst, naming, status, parent);
        if (S_ISLNK(st.st_mode))
            return copySymlink(src, dst, st);
        if (S_ISFIFO(st.st_mode))
            return copyFifo(dst, st);
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        return unsupportedType;
    }

    int createFolder(const QString &target, Run &run) override
    {
        const QByteArray path = encode(target);
        if (::mkdir(path.constData(), 0700) != 0)
            return errno;
        FolderFacts facts;
        if (const FolderFacts *parent = factsOf(run, folderOf(path))) {
            facts = *parent;
        } else {
            // Made in a folder the run did not make: what it took from there is read from
            // it, never guessed from the folder (a file system mounted to give new items
            // their folder's group says so nowhere else).
            struct stat st;
            if (::lstat(path.constData(), &st) != 0)
                return 0; // not known: its items get everything set
            facts.hasDefaultAcl = ::getxattr(path.constData(), aclDefaultName, nullptr, 0) > 0;
            facts.setGroupId = (st.st_mode & S_ISGID) != 0;
            facts.newItemGroup = st.st_gid;
            facts.device = st.st_dev;
        }
        run.folders().made.insert(path, facts);
        return 0;
    }

    int copyFolderMetadata(const QString &source, const QString &target, Run &run) override
    {
        const QByteArray path = encode(target);
        // From here on the folder's facts would no longer hold.
        std::optional<FolderFacts> own;
        if (const auto found = run.folders().made.constFind(path);
            found != run.folders().made.constEnd()) {
            own = *found;
            run.folders().made.erase(found);
        }
        Fd in(::open(encode(source).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return errno;
        Fd out(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.valid())
            return errno;
        struct stat st;
        if (::fstat(in.get(), &st) != 0)
            return errno;
        const XattrNames names = listXattrs(in.get(), nullptr);
        copyXattrs(in.get(), out.get(), names);
        // The folder was made by createFolder with 0700, taking what its parent gives.
        bool inherited = own && own->setGroupId;
        if (!own) {
            struct stat now;
            inherited = ::fstat(out.get(), &now) == 0 && (now.st_mode & S_ISGID);
        }
        const mode_t current = (0700 & ~processUmask()) | (inherited ? S_ISGID : 0);
        copyOwnerModeAcl(in.get(), out.get(), st, names, true, factsOf(run, folderOf(path)),
                         current, inherited);
        copyTimes(out.get(), st);
        return 0;
    }

    int renameNoReplace(const QString &from, const QString &to) override
    {
        return renameNoReplaceRaw(encode(from).constData(), encode(to).constData());
    }

    int exchange(const QString &a, const QString &b) override
    {
        return ::renameat2(AT_FDCWD, encode(a).constData(), AT_FDCWD, encode(b).constData(),
                           RENAME_EXCHANGE)
                       == 0
                   ? 0
                   : errno;
    }

    int removeTree(const QString &path, bool ownTree) override
    {
        const QByteArray p = encode(path);
        struct stat st;
        if (::lstat(p.constData(), &st) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode))
            return ::unlink(p.constData()) == 0 ? 0 : errno;
        int err = 0;
        {
            if (ownTree)
                ::chmod(p.constData(), 0700);
            Fd dir(::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!dir.valid())
                return errno;
            err = removeChildren(dir.get(), ownTree);
        }
        if (::rmdir(p.constData()) != 0 && !err)
            err = errno;
        return err;
    }
};

LinuxCopyEngine &nativeEngine()
{
    static LinuxCopyEngine engine;
    return engine;
}

std::atomic<CopyEngine *> installedEngine{nullptr};

} // namespace

CopyEngine &CopyEngine::shared()
{
    CopyEngine *engine = installedEngine.load();
    return engine ? *engine : nativeEngine();
}

void CopyEngine::setShared(CopyEngine *engine)
{
    installedEngine.store(engine);
}

CopyEngine &CopyEngine::native()
{
    return nativeEngine();
}
