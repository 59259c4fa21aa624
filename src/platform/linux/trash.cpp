#include "platform/trash.h"

#include "platform/pathcodec.h"

#include <QDateTime>

#include <gio/gio.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// A trash name leaves room for ".trashinfo" within the 255 bytes a name may have.
constexpr int maxTrashName = 255 - 10;

QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool isOwnFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Makes path and its missing parents private to this user; true when it is a folder.
bool makeFolders(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT || path == "/")
        return false;
    return makeFolders(parentOf(path)) && (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST);
}

// The device of path, or of its nearest existing ancestor.
dev_t deviceOf(QByteArray path)
{
    struct stat st;
    while (::stat(path.constData(), &st) != 0 && path != "/")
        path = parentOf(path);
    return st.st_dev;
}

// The top folder of the mount that holds a folder on device dev.
QByteArray topFolderOf(QByteArray folder, dev_t dev)
{
    while (folder != "/") {
        const QByteArray up = parentOf(folder);
        struct stat st;
        if (::stat(up.constData(), &st) != 0 || st.st_dev != dev)
            break;
        folder = up;
    }
    return folder;
}

struct TrashFolder {
    QByteArray path;
    QByteArray topFolder; // empty for the home trash, whose info holds absolute paths
};

// The trash an item on device dev goes to: the home trash when it shares the home
// trash's device, else the mount's shared ".Trash/$uid" (only where ".Trash" is a real,
// sticky folder) or its own ".Trash-$uid".
TrashFolder trashFolderFor(const QByteArray &folder, dev_t dev, int &error)
{
    const QByteArray home = QByteArray(g_get_user_data_dir()) + "/Trash";
    TrashFolder trash;
    if (deviceOf(home) == dev) {
        trash.path = home;
    } else {
        trash.topFolder = topFolderOf(folder, dev);
        const QByteArray base = trash.topFolder == "/" ? QByteArray() : trash.topFolder;
        const QByteArray uid = QByteArray::number(uint(::geteuid()));
        struct stat st;
        const QByteArray shared = base + "/.Trash";
        if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)
            && (::mkdir((shared + '/' + uid).constData(), 0700) == 0 || errno == EEXIST)
            && isOwnFolder(shared + '/' + uid))
            trash.path = shared + '/' + uid;
        else
            trash.path = base + "/.Trash-" + uid;
    }
    for (const QByteArray &sub : {trash.path, trash.path + "/files", trash.path + "/info"}) {
        if (!makeFolders(sub)) {
            error = errno;
            return {};
        }
        if (!isOwnFolder(sub)) {
            error = EPERM;
            return {};
        }
    }
    return trash;
}

// The n-th candidate name in the trash for name, short enough for its info file.
QByteArray candidateName(const QByteArray &name, int n)
{
    QByteArray stem = name, extension;
    const int dot = name.lastIndexOf('.');
    if (dot > 0 && name.size() - dot <= 16) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    const QByteArray number = n > 1 ? " " + QByteArray::number(n) : QByteArray();
    const int room = maxTrashName - int(extension.size() + number.size());
    if (stem.size() > room) {
        stem.truncate(room);
        // Never end inside a UTF-8 sequence.
        while (!stem.isEmpty() && (uchar(stem.back()) & 0xC0) == 0x80)
            stem.chop(1);
        if (!stem.isEmpty() && (uchar(stem.back()) & 0xC0) == 0xC0)
            stem.chop(1);
    }
    return stem + number + extension;
}

// Moves an item to its trash as the freedesktop Trash standard lays it out, for what
// GIO refuses: names too long for an info file beside them, and mounts GIO counts as
// the system's own (a tmpfs). The info file is made first and exclusively, so that the
// name is ours before the item arrives under it.
int moveToTrashDirectly(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno;
    int error = 0;
    const QByteArray folder = parentOf(path);
    const TrashFolder trash = trashFolderFor(folder, st.st_dev, error);
    if (trash.path.isEmpty())
        return error;
    QByteArray original = path;
    if (!trash.topFolder.isEmpty() && trash.topFolder != "/")
        original = path.mid(trash.topFolder.size() + 1);
    else if (!trash.topFolder.isEmpty())
        original = path.mid(1);
    const QByteArray info =
        "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + "\n";
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    for (int n = 1; n < 10000; ++n) {
        const QByteArray candidate = candidateName(name, n);
        const QByteArray infoPath = trash.path + "/info/" + candidate + ".trashinfo";
        const QByteArray target = trash.path + "/files/" + candidate;
        const int fd = ::open(infoPath.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            return writeError ? writeError : EIO;
        }
        if (::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
            == 0)
            return 0;
        const int renameError = errno;
        ::unlink(infoPath.constData());
        if (renameError != EEXIST)
            return renameError;
    }
    return EEXIST;
}

class DesktopTrash : public Trash
{
public:
    Status moveToTrash(const QString &path) override
    {
        const QByteArray bytes = PathCodec::encode(path);
        // GIO's message for a missing item says little; the system's says it all.
        struct stat st;
        if (::lstat(bytes.constData(), &st) != 0)
            return Status::failure(errnoDescription(errno));
        // The local implementation itself: trashing a local item needs no daemon.
        GFile *file = g_vfs_get_file_for_path(g_vfs_get_local(), bytes.constData());
        GError *error = nullptr;
        const bool trashed = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (trashed)
            return {};
        const bool direct = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)
                            || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FILENAME_TOO_LONG);
        const QString message = QString::fromUtf8(error->message);
        g_error_free(error);
        if (!direct)
            return Status::failure(message);
        if (const int err = moveToTrashDirectly(bytes))
            return Status::failure(errnoDescription(err));
        return {};
    }
};

std::atomic<Trash *> installedTrash{nullptr};

} // namespace

Trash &Trash::shared()
{
    if (Trash *t = installedTrash.load())
        return *t;
    static DesktopTrash desktop;
    return desktop;
}

void Trash::setShared(Trash *trash)
{
    installedTrash.store(trash);
}
