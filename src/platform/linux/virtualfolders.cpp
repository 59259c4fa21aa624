#include "platform/virtualfolders.h"

#include "platform/pathcodec.h"

#include <QScopeGuard>

#include <gio/gio.h>

#include <deque>
#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace VirtualFolders {

namespace {

// Mount points in the table escape space, tab, new line and backslash as octal.
QByteArray unescape(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

QByteArray readMountTable()
{
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    QByteArray bytes;
    char buffer[16384];
    while (bytes.size() < (8 << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

bool holds(const QByteArray &point, const QByteArray &path)
{
    if (point == "/")
        return path.startsWith('/');
    return path == point || (path.startsWith(point) && path.at(point.size()) == '/');
}

// A folder itself, not a link to one (info read without following links).
bool isFolder(GFileInfo *info)
{
    return !g_file_info_get_is_symlink(info)
           && g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
}

} // namespace

Mount mountOf(const QString &path)
{
    const QByteArray target = PathCodec::encode(path);
    QByteArray bestPoint;
    QByteArray bestType;
    for (const QByteArray &line : readMountTable().split('\n')) {
        // id parent major:minor root point options [optional...] - type source super
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        const QByteArray point = unescape(fields.at(4));
        // Later lines mount over earlier ones: the last of the longest wins.
        if (holds(point, target) && point.size() >= bestPoint.size()) {
            bestPoint = point;
            bestType = fields.at(dash + 1);
        }
    }
    return Mount{PathCodec::decode(bestPoint), QString::fromLatin1(bestType)};
}

bool isRemote(const Mount &mount)
{
    const QString &t = mount.type;
    if (t == u"fuseblk") // a local disk through FUSE
        return false;
    for (const char *kind : {"fuse", "nfs", "cifs", "smb", "9p", "afs", "ceph", "glusterfs",
                             "lustre", "davfs", "sshfs", "ncpfs", "coda"}) {
        if (t.startsWith(QLatin1String(kind)))
            return true;
    }
    return false;
}

bool isVirtual(const Mount &mount)
{
    return mount.type == u"fuse.gvfsd-fuse";
}

std::optional<qint64> totalThroughVfs(const QString &path, const CancelToken &cancel)
{
    GCancellable *cancellable = g_cancellable_new();
    const auto unrefCancellable = qScopeGuard([cancellable] { g_object_unref(cancellable); });
    // Declared after the cancellable: gone, and not running, before it is released.
    const CancelToken::Interruption interruption = cancel.interruptWith(
        [cancellable] { g_cancellable_cancel(cancellable); });
    auto cancelled = [&cancel] { return cancel.isCancelled(); };
    // The FUSE path is taken back to the virtual file system's own location by GIO.
    GFile *root = g_file_new_for_path(PathCodec::encode(path).constData());
    if (g_file_is_native(root)) {
        // Not taken back (the daemon's FUSE folder is not where this process looks for
        // it): through FUSE a link cannot be told from a folder, so nothing is entered.
        g_object_unref(root);
        return 0;
    }
    // The share's listing shows a link as the folder it points at, so a link may be asked
    // for itself: like a link on a local disk it counts as nothing, never as its target.
    GFileInfo *own = g_file_query_info(root,
                                       G_FILE_ATTRIBUTE_STANDARD_TYPE
                                       "," G_FILE_ATTRIBUTE_STANDARD_IS_SYMLINK,
                                       G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable, nullptr);
    const bool folder = own && isFolder(own);
    if (own)
        g_object_unref(own);
    if (!folder || cancelled()) {
        g_object_unref(root);
        return cancelled() ? std::nullopt : std::optional<qint64>(0);
    }
    std::deque<GFile *> folders{root};
    const auto unref = qScopeGuard([&folders] {
        for (GFile *f : folders)
            g_object_unref(f);
    });
    std::set<std::string> seen;
    qint64 total = 0;
    while (!folders.empty()) {
        if (cancelled())
            return std::nullopt;
        GFile *folder = folders.front();
        folders.pop_front();
        const auto unrefFolder = qScopeGuard([folder] { g_object_unref(folder); });
        GFileEnumerator *entries = g_file_enumerate_children(
            folder,
            G_FILE_ATTRIBUTE_STANDARD_NAME
            "," G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_IS_SYMLINK
            "," G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_ID_FILE,
            G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable, nullptr);
        if (!entries)
            continue; // unreadable: counts 0
        const auto closeEntries = qScopeGuard([entries] { g_object_unref(entries); });
        for (;;) {
            if (cancelled())
                return std::nullopt;
            GFileInfo *info = g_file_enumerator_next_file(entries, cancellable, nullptr);
            if (!info)
                break;
            const auto unrefInfo = qScopeGuard([info] { g_object_unref(info); });
            if (isFolder(info)) {
                const char *id = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_ID_FILE);
                if (id && !seen.insert(id).second)
                    continue;
                GFile *child = g_file_get_child(folder, g_file_info_get_name(info));
                if (g_file_is_native(child)) {
                    // A share below the FUSE folder's top: taken to the share itself.
                    char *childPath = g_file_get_path(child);
                    g_object_unref(child);
                    child = g_file_new_for_path(childPath);
                    g_free(childPath);
                }
                folders.push_back(child);
                continue;
            }
            if (g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_SIZE))
                total += g_file_info_get_size(info);
        }
    }
    return total;
}

} // namespace VirtualFolders
