#include "sftp/localdownload.h"

#include "model/fileoperations.h"
#include "platform/onceperkey.h"
#include "platform/pathcodec.h"
#include "sftp/remoteitem.h"
#include "sftp/sftpclient.h"
#include "sftp/sftpmessages.h"

#include <QRandomGenerator>

#include <vector>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LocalDownload {

namespace {

int renameNoReplace(int dirFd, const char *from, const char *to)
{
    const int r = static_cast<int>(
        ::syscall(SYS_renameat2, dirFd, from, dirFd, to, RENAME_NOREPLACE));
    if (r == 0 || (errno != EINVAL && errno != ENOSYS))
        return r;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (::linkat(dirFd, from, dirFd, to, 0) != 0)
        return -1;
    ::unlinkat(dirFd, from, 0);
    return 0;
}

constexpr char downloadPrefix[] = ".tx-download-";
// A download that stands still ends at its stall limit, long before a day: a temporary of
// ours that nothing has written for a day was left by a process that ended meanwhile (a
// quit that could not wait for a folder on a medium that stopped answering).
constexpr time_t staleDownloadAge = 24 * 60 * 60;

// Removes such temporaries from the folder once per process, at its first download, aged
// by the folder's own file system: `now` is the time of the temporary just made there.
void sweepStaleDownloads(int dirFd, const QString &folder, time_t now)
{
    static OncePerKey swept;
    if (!swept.claim(folder))
        return;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    std::vector<QByteArray> stale;
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st;
        if (std::strncmp(entry->d_name, downloadPrefix, sizeof downloadPrefix - 1) == 0
            && ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_mtime < now - staleDownloadAge)
            stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray &name : stale)
        ::unlinkat(dirFd, name.constData(), 0);
}

} // namespace

Result<QString> placeWithoutReplacing(int folderFd, const QByteArray &tempName,
                                      const QString &folder, const QString &wantedName)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString path = FileOperations::uniqueDestination(wantedName, folder);
        const QByteArray name = PathCodec::encode(FileOperations::lastPathComponent(path));
        if (renameNoReplace(folderFd, tempName.constData(), name.constData()) == 0)
            return path;
        if (errno != EEXIST)
            return Result<QString>::failure(
                itemError(PathCodec::displayName(wantedName), errnoDescription(errno)));
    }
    return Result<QString>::failure(
        itemError(PathCodec::displayName(wantedName), errnoDescription(EEXIST)));
}

Result<QString> fetch(SFTPClient &client, const QByteArray &remotePath, const QByteArray &name,
                      const QString &folder, const std::atomic_bool &cancel)
{
    if (!RemotePaths::isSafeLocalName(name))
        return Result<QString>::failure(SFTPMessages::unsafeRemoteName(name));
    const int dirFd = ::open(PathCodec::encode(folder).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Result<QString>::failure(
            itemError(PathCodec::displayName(folder), errnoDescription(errno)));
    const QByteArray temp = downloadPrefix
                            + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int fd = ::openat(dirFd, temp.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        ::close(dirFd);
        return Result<QString>::failure(
            itemError(PathCodec::displayName(folder), errnoDescription(e)));
    }
    struct stat made;
    if (::fstat(fd, &made) == 0)
        sweepStaleDownloads(dirFd, folder, made.st_mtime);
    Status status = client.download(remotePath, fd, cancel);
    if (::close(fd) != 0 && status)
        status = Status::failure(errnoDescription(errno));
    Result<QString> placed = status ? placeWithoutReplacing(dirFd, temp, folder,
                                                            PathCodec::decode(name))
                                    : Result<QString>::failure(status.error());
    if (!placed)
        ::unlinkat(dirFd, temp.constData(), 0);
    ::close(dirFd);
    return placed;
}

} // namespace LocalDownload
