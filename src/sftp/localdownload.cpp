#include "sftp/localdownload.h"

#include "model/fileoperations.h"
#include "platform/pathcodec.h"
#include "sftp/remoteitem.h"
#include "sftp/sftpclient.h"
#include "sftp/sftpmessages.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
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
    const QByteArray temp = ".tx-download-"
                            + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int fd = ::openat(dirFd, temp.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        ::close(dirFd);
        return Result<QString>::failure(
            itemError(PathCodec::displayName(folder), errnoDescription(e)));
    }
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
