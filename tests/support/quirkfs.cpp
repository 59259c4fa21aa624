// A FUSE file system for tests: it passes every call to a backing folder and adds, on
// request, the quirks that network shares and simple file systems have.
//   quirkfs BACKING MOUNTPOINT [options]      (stays in the foreground until unmounted)
//   --clock-behind=SECONDS   its clock runs SECONDS behind this machine's: every time it
//                            shows is that much earlier, and times set are kept as given
//   --no-link                hard links are refused (ENOSYS), as on a share without them
//   --no-rename-flags        renames that must not replace, and exchanges, are refused
//                            (EINVAL), as on most shares
//   --control=FOLDER         where holds are announced and released
//   --hold=CALL:NAME         the first CALL (create, mkdir, rename, unlink, rmdir) whose
//                            target is named NAME waits: it makes FOLDER/held-I (I counts
//                            the holds from 0) and goes on once FOLDER/go-I exists
// Every call is served on a thread of its own, so a held call holds nothing else.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Hold {
    std::string call;
    std::string name;
    bool used = false;
};

// main() fills this in before the serving threads exist. Afterwards only the `used` marks of the
// holds change, so those are what the mutex has to guard.
struct Quirks {
    int root = -1;
    time_t behind = 0;
    bool noLink = false;
    bool noRenameFlags = false;
    std::string control;
    std::vector<Hold> holds;
    std::mutex mutex;
};

Quirks quirks;

// A path of the mount as a path relative to the backing folder.
std::string rel(const char *path)
{
    // The leading slash has to go: an absolute path would make openat() and its kin ignore
    // quirks.root. "/docs/a.txt" becomes "docs/a.txt", and the mount's own "/" becomes ".".
    while (*path == '/')
        ++path;
    return *path ? std::string(path) : std::string(".");
}

const char *lastName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Callers run this before they touch the backing folder, so while a call is held its effect is not
// there yet, and whatever changes meanwhile is what the call meets when it goes on.
void holdIfAsked(const char *call, const char *path)
{
    int index = -1;
    {
        // The search and the mark happen under one lock, so two threads cannot claim the same
        // hold. The lock ends with this block, before the wait, or other calls would stop here
        // too.
        std::lock_guard lock(quirks.mutex);
        for (size_t i = 0; i < quirks.holds.size(); ++i) {
            Hold &h = quirks.holds[i];
            if (!h.used && h.call == call && h.name == lastName(path)) {
                h.used = true;
                index = int(i);
                break;
            }
        }
    }
    if (index < 0)
        return;
    const std::string held = quirks.control + "/held-" + std::to_string(index);
    const std::string go = quirks.control + "/go-" + std::to_string(index);
    const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    // There is no time limit: the call waits until the file appears. A go-I made beforehand lets
    // the call through at its first look.
    while (!exists(go))
        ::usleep(20 * 1000);
}

// Turns the -1 of a system call into the negative errno that FUSE expects; other values pass
// unchanged, so byte counts survive. Use it directly on the call, before anything else can
// overwrite errno.
int result(int rc)
{
    return rc < 0 ? -errno : rc;
}

// With a clock 60 seconds behind, a backing time of 1000 shows as 940. fs_utimens() does the
// reverse; the two must stay in step.
void showClock(struct stat *st)
{
    st->st_atim.tv_sec -= quirks.behind;
    st->st_mtim.tv_sec -= quirks.behind;
    st->st_ctim.tv_sec -= quirks.behind;
}

void *fs_init(struct fuse_conn_info *, struct fuse_config *cfg)
{
    // Every call reaches the backing folder: nothing is answered from the kernel's memory.
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    // Without this, libfuse renames a file that is removed while open to a hidden name, and the
    // backing folder would see a rename instead of the removal.
    cfg->hard_remove = 1;
    return nullptr;
}

int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    // `fi` is set when the call concerns an open file; its descriptor still works once the name is
    // gone. By path, a link is described itself, not its target.
    const int rc = fi ? ::fstat(int(fi->fh), st)
                      : ::fstatat(quirks.root, rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW);
    if (rc < 0)
        return -errno;
    showClock(st);
    return 0;
}

int fs_readlink(const char *path, char *buf, size_t size)
{
    // readlinkat() adds no terminator, so one byte is kept back for it; a longer target is cut
    // short.
    const ssize_t n = ::readlinkat(quirks.root, rel(path).c_str(), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int fs_mknod(const char *path, mode_t mode, dev_t dev)
{
    // Shares the "create" hold with fs_create(): a file can come into being by either call.
    holdIfAsked("create", path);
    return result(::mknodat(quirks.root, rel(path).c_str(), mode, dev));
}

int fs_mkdir(const char *path, mode_t mode)
{
    holdIfAsked("mkdir", path);
    return result(::mkdirat(quirks.root, rel(path).c_str(), mode));
}

int fs_unlink(const char *path)
{
    holdIfAsked("unlink", path);
    return result(::unlinkat(quirks.root, rel(path).c_str(), 0));
}

int fs_rmdir(const char *path)
{
    holdIfAsked("rmdir", path);
    return result(::unlinkat(quirks.root, rel(path).c_str(), AT_REMOVEDIR));
}

int fs_symlink(const char *target, const char *path)
{
    // The target is stored as given, without rel(): it is the link's text, not a path of the
    // mount.
    return result(::symlinkat(target, quirks.root, rel(path).c_str()));
}

int fs_rename(const char *from, const char *to, unsigned int flags)
{
    // Refused before the hold is looked at, so a refused rename does not use one up. A plain
    // rename has no flags and passes.
    if (flags && quirks.noRenameFlags)
        return -EINVAL;
    // Holds match the new name: moving a.part to a.txt is caught by rename:a.txt, not by
    // rename:a.part.
    holdIfAsked("rename", to);
    return result(::renameat2(quirks.root, rel(from).c_str(), quirks.root, rel(to).c_str(), flags));
}

int fs_link(const char *from, const char *to)
{
    if (quirks.noLink)
        return -ENOSYS;
    return result(::linkat(quirks.root, rel(from).c_str(), quirks.root, rel(to).c_str(), 0));
}

int fs_chmod(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    return result(fi ? ::fchmod(int(fi->fh), mode)
                     : ::fchmodat(quirks.root, rel(path).c_str(), mode, 0));
}

int fs_chown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi)
{
    return result(fi ? ::fchown(int(fi->fh), uid, gid)
                     : ::fchownat(quirks.root, rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int fs_truncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    if (fi)
        return result(::ftruncate(int(fi->fh), size));
    const int fd = ::openat(quirks.root, rel(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // The result is taken before close(), which could change errno.
    const int rc = result(::ftruncate(fd, size));
    ::close(fd);
    return rc;
}

int fs_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi)
{
    // Times given in this file system's clock are kept in the backing folder's.
    struct timespec kept[2] = {tv[0], tv[1]};
    for (struct timespec &t : kept) {
        // UTIME_NOW and UTIME_OMIT are markers in the nanoseconds, not times to shift. With the
        // clock 60 behind, a given 1000 is kept as 1060 and shows as 1000 again.
        if (t.tv_nsec != UTIME_NOW && t.tv_nsec != UTIME_OMIT)
            t.tv_sec += quirks.behind;
    }
    return result(fi ? ::futimens(int(fi->fh), kept)
                     : ::utimensat(quirks.root, rel(path).c_str(), kept, AT_SYMLINK_NOFOLLOW));
}

int fs_open(const char *path, struct fuse_file_info *fi)
{
    const int fd = ::openat(quirks.root, rel(path).c_str(), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // The descriptor travels in `fh` to the later calls on this open file, until fs_release()
    // closes it.
    fi->fh = uint64_t(fd);
    return 0;
}

int fs_create(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    holdIfAsked("create", path);
    // If the flags include O_EXCL, existence is tested here, after the hold: a file made in the
    // backing folder meanwhile makes this fail with EEXIST.
    const int fd = ::openat(quirks.root, rel(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int fs_read(const char *, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    // The offset comes with the call, so threads sharing one descriptor do not move each other's
    // position.
    return result(int(::pread(int(fi->fh), buf, size, offset)));
}

int fs_write(const char *, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    return result(int(::pwrite(int(fi->fh), buf, size, offset)));
}

int fs_statfs(const char *, struct statvfs *st)
{
    return result(::fstatvfs(quirks.root, st));
}

int fs_release(const char *, struct fuse_file_info *fi)
{
    ::close(int(fi->fh));
    return 0;
}

int fs_fsync(const char *, int dataOnly, struct fuse_file_info *fi)
{
    return result(dataOnly ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
}

int fs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
               enum fuse_readdir_flags)
{
    const int fd = ::openat(quirks.root, rel(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // From here the DIR owns the descriptor, and closedir() closes both.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -errno;
    }
    while (const struct dirent *e = ::readdir(dir)) {
        struct stat st = {};
        st.st_ino = e->d_ino;
        // The entry type is the file type part of the mode, shifted down by 12 bits: DT_DIR, 4,
        // becomes 0040000, which is S_IFDIR.
        st.st_mode = mode_t(e->d_type) << 12;
        // Offset 0 tells libfuse that the whole listing comes in one pass, which is why the offset
        // parameter goes unused.
        if (fill(buf, e->d_name, &st, 0, fuse_fill_dir_flags(0)))
            break;
    }
    ::closedir(dir);
    return 0;
}

int fs_access(const char *path, int mask)
{
    return result(::faccessat(quirks.root, rel(path).c_str(), mask, AT_SYMLINK_NOFOLLOW));
}

// Matches a prefix and gives what follows it, possibly nothing; `value` is left alone when the
// prefix differs.
bool option(const char *arg, const char *name, std::string &value)
{
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0)
        return false;
    value = arg + length;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: quirkfs BACKING MOUNTPOINT [options]\n");
        return 2;
    }
    quirks.root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (quirks.root < 0) {
        std::perror(argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        std::string value;
        if (option(argv[i], "--clock-behind=", value)) {
            quirks.behind = time_t(std::atoll(value.c_str()));
        } else if (std::strcmp(argv[i], "--no-link") == 0) {
            quirks.noLink = true;
        } else if (std::strcmp(argv[i], "--no-rename-flags") == 0) {
            quirks.noRenameFlags = true;
        } else if (option(argv[i], "--control=", value)) {
            quirks.control = value;
        } else if (option(argv[i], "--hold=", value) && value.find(':') != std::string::npos) {
            // Split at the first colon, so a name may contain others: "rename:a:b" waits for a
            // rename to "a:b".
            const size_t colon = value.find(':');
            quirks.holds.push_back({value.substr(0, colon), value.substr(colon + 1)});
        } else {
            std::fprintf(stderr, "quirkfs: unknown option %s\n", argv[i]);
            return 2;
        }
    }

    // Zeroed first, so that operations not set below are null, which libfuse takes as not
    // implemented.
    struct fuse_operations ops = {};
    ops.getattr = fs_getattr;
    ops.readlink = fs_readlink;
    ops.mknod = fs_mknod;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
    ops.link = fs_link;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.open = fs_open;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.statfs = fs_statfs;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.readdir = fs_readdir;
    ops.init = fs_init;
    ops.access = fs_access;
    ops.create = fs_create;
    ops.utimens = fs_utimens;

    char self[] = "quirkfs";
    char foreground[] = "-f";
    char dashO[] = "-o";
    char mountOptions[] = "fsname=quirkfs,subtype=quirkfs,default_permissions,max_idle_threads=16";
    // Only these arguments reach libfuse, which would not know the quirk options. Leaving out -s
    // keeps it multithreaded, which holds depend on: with one thread, a held call would stop the
    // whole mount.
    char *args[] = {self, argv[2], foreground, dashO, mountOptions, nullptr};
    return fuse_main(5, args, &ops, nullptr);
}
