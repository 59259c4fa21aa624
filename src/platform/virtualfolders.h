#pragma once

#include "platform/canceltoken.h"

#include <QString>

#include <optional>

// Where a folder lives, for work that must not let a slow or looping file system hold up
// everything else: network and FUSE file systems get a lane of their own, and the
// desktop's virtual file system (whose FUSE folder shows a symbolic link as what it points
// at) is read through its own interface, which tells links apart.
namespace VirtualFolders {

struct Mount {
    QString point; // the mount point holding the path
    QString type; // its file system type, as the mount table names it
};

// From the mount table alone: nothing here reaches the file system, which may hang.
Mount mountOf(const QString &path);
// A network or FUSE file system: its folders may answer slowly or without end.
bool isRemote(const Mount &mount);
// The virtual file system's FUSE folder.
bool isVirtual(const Mount &mount);

// Sums the sizes of everything below path that is not a folder, through the virtual file
// system, never entering a symbolic link or a folder met before. Nothing when cancelled:
// a cancel cuts short the request under way and asks the file system's service to drop
// it, since the service counts every request in flight as keeping the volume busy and
// refuses to unmount it meanwhile. Any thread; blocks while the file system answers.
std::optional<qint64> totalThroughVfs(const QString &path, const CancelToken &cancel);

} // namespace VirtualFolders
