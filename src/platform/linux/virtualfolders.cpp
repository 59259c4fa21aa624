#include "platform/virtualfolders.h"

#include "platform/mounttable.h"
#include "platform/pathcodec.h"

#include <QScopeGuard>

#include <gio/gio.h>

#include <deque>
#include <set>
#include <string>

namespace VirtualFolders {

namespace {

// A folder itself, not a link to one (info read without following links).
bool isFolder(GFileInfo *info)
{
    return !g_file_info_get_is_symlink(info)
           && g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
}

} // namespace

Mount mountOf(const QString &path)
{
    const MountTable::Mount mount = MountTable::mountOf(PathCodec::encode(path));
    return Mount{PathCodec::decode(mount.point), QString::fromLatin1(mount.type)};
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
