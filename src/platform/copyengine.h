#pragma once

#include <QString>

#include <functional>

// Copies single items with their data and metadata (mode, owner when permitted, times,
// extended attributes, POSIX ACLs) and does the renames a transfer needs. A file is
// written under a hidden temporary name and renamed into place without replacing, so no
// half-written file ever stands under the final name. Calls are synchronous and safe on
// any thread; errors are errno values (0 is success).
class CopyEngine
{
public:
    // Called after each chunk of file data with the bytes of the current file done so
    // far; returning false stops the copy, which then returns ECANCELED. Pausing is the
    // callback's business: it simply does not return while the task holds.
    using StatusCallback = std::function<bool(qint64 copiedOfFile)>;

    // Returned for sockets and device files, which are never copied.
    static constexpr int unsupportedType = -1;
    // Returned when a file's size or modification time changed while it was copied; the
    // copy is discarded, as it may hold a mix of old and new data.
    static constexpr int sourceChanged = -2;
    // Prefix of the hidden name a file is written under before it is renamed into place.
    static constexpr const char *partialPrefix = ".tx-partial-";

    virtual ~CopyEngine() = default;

    // Copies a file, symbolic link (as a link) or FIFO (recreated, never opened) to
    // target, which must not exist: an existing item there gives EEXIST and is left alone.
    virtual int copyItem(const QString &source, const QString &target,
                         const StatusCallback &status) = 0;
    // The same inside a folder that this copy made under a hidden name and renames into
    // place only once complete: a file is written under its own name straight away, as
    // nobody sees it half written under the name it will be known by. `type` is the
    // directory entry's type (DT_UNKNOWN when the listing did not tell).
    virtual int copyItemIntoHiddenFolder(const QString &source, const QString &target,
                                         unsigned char type, const StatusCallback &status)
    {
        (void)type;
        return copyItem(source, target, status);
    }
    // Creates a new, private folder; EEXIST when anything is at target.
    virtual int createFolder(const QString &target) = 0;
    // Gives target, a folder made by createFolder, the metadata of the folder source;
    // best effort, after its children.
    virtual int copyFolderMetadata(const QString &source, const QString &target) = 0;
    // Renames without ever replacing (EEXIST when target is taken). EXDEV across volumes
    // and across mount points, bind mounts included. Where the file system can neither
    // rename without replacing nor link, the name is first made ours by an exclusive
    // create, which a kill can leave behind as an empty item at `to`.
    virtual int renameNoReplace(const QString &from, const QString &to) = 0;
    // Swaps two items atomically. EINVAL, EOPNOTSUPP or ENOSYS when the file system
    // refuses exchanges; the caller then chooses a fallback.
    virtual int exchange(const QString &a, const QString &b) = 0;
    // Removes an item and, for a folder, everything inside it, never following links.
    // With ownTree, folders that deny writing are opened up first (for trees this
    // process made); without it such a tree stays as it is and the error is returned.
    virtual int removeTree(const QString &path, bool ownTree) = 0;

    // The engine in use: the Linux one unless a test installed another.
    static CopyEngine &shared();
    // Installs engine (not owned) as the shared one; nullptr restores the Linux engine.
    static void setShared(CopyEngine *engine);
    // The Linux engine, for fakes that wrap it.
    static CopyEngine &native();
};
