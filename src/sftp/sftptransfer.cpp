// Whole-file transfers of SFTPClient: pipelined reads, and small whole-file reads and
// writes. Uploads are in sftpupload.cpp.
#include "sftp/sftpclient.h"

#include "sftp/sftpmessages.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct FileCloser
{
    sftp_file file;
    ~FileCloser()
    {
        if (file)
            sftp_close(file);
    }
};

bool writeAll(int fd, const char *data, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(length), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
        offset += n;
    }
    return true;
}

} // namespace

Status SFTPClient::download(const QByteArray &remotePath, int fd, const std::atomic_bool &cancel,
                            const std::function<void(qint64)> &bytesDone)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    if (remotePath.contains('\0'))
        return fail(ErrorKind::other, SFTPMessages::unsafeRemoteName(remotePath));
    // A stalled server or a cancel ends even a read that is waiting for its answer.
    const Watch watch(*this, &cancel);
    FileCloser file{sftp_open(m_sftp, remotePath.constData(), O_RDONLY, 0)};
    if (!file.file)
        return sftpFailure(remotePath);

    struct Request
    {
        quint32 id;
        qint64 offset;
        quint32 length;
    };
    std::deque<Request> inFlight;
    QList<QPair<qint64, qint64>> gaps; // short answers before the end: fetched afterwards
    QByteArray buffer(readSize, Qt::Uninitialized);
    qint64 nextOffset = 0, total = 0;
    bool endSeen = false;
    while (!inFlight.empty() || !endSeen) {
        while (!endSeen && static_cast<int>(inFlight.size()) < readsInFlight && !cancel) {
            const int id = sftp_async_read_begin(file.file, readSize);
            if (id < 0)
                return sftpFailure(remotePath);
            inFlight.push_back({static_cast<quint32>(id), nextOffset, readSize});
            nextOffset += readSize;
        }
        if (inFlight.empty())
            break;
        const Request r = inFlight.front();
        inFlight.pop_front();
        const int n = sftp_async_read(file.file, buffer.data(), r.length, r.id);
        if (n < 0)
            return sftpFailure(remotePath);
        if (cancel) {
            // Answers still on their way are read and dropped by closing the handle.
            return fail(ErrorKind::other, SFTPMessages::cancelled());
        }
        if (n == 0) {
            endSeen = true;
            continue;
        }
        if (!writeAll(fd, buffer.constData(), n, r.offset))
            return fail(ErrorKind::other, errnoDescription(errno));
        total += n;
        if (static_cast<quint32>(n) < r.length)
            gaps.append({r.offset + n, r.length - n});
        if (bytesDone)
            bytesDone(total);
    }
    if (cancel)
        return fail(ErrorKind::other, SFTPMessages::cancelled());
    qint64 end = 0;
    for (const auto &[offset, length] : gaps) {
        qint64 at = offset, left = length;
        if (sftp_seek64(file.file, static_cast<uint64_t>(at)) != 0)
            return sftpFailure(remotePath);
        while (left > 0) {
            const ssize_t n = sftp_read(file.file, buffer.data(), std::min<qint64>(left, readSize));
            if (n < 0)
                return sftpFailure(remotePath);
            if (n == 0)
                break;
            if (!writeAll(fd, buffer.constData(), n, at))
                return fail(ErrorKind::other, errnoDescription(errno));
            at += n;
            left -= n;
        }
        if (left > 0) { // the file ended inside the gap
            end = at;
            break;
        }
    }
    // Reads past the end leave nothing behind, but a gap that met the end marks it.
    if (end > 0 && ::ftruncate(fd, end) != 0)
        return fail(ErrorKind::other, errnoDescription(errno));
    return {};
}

Result<QByteArray> SFTPClient::readFile(const QByteArray &path, qint64 limit)
{
    if (!m_sftp)
        return Result<QByteArray>::failure(
            fail(ErrorKind::other, SFTPMessages::notConnected()).error());
    FileCloser file{sftp_open(m_sftp, path.constData(), O_RDONLY, 0)};
    if (!file.file)
        return Result<QByteArray>::failure(sftpFailure(path).error());
    QByteArray bytes;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = sftp_read(file.file, buffer.data(), chunkSize);
        if (n < 0)
            return Result<QByteArray>::failure(sftpFailure(path).error());
        if (n == 0 || bytes.size() + n > limit)
            break;
        bytes.append(buffer.constData(), n);
    }
    if (sftp_close(file.file) != SSH_OK) {
        file.file = nullptr;
        return Result<QByteArray>::failure(sftpFailure(path).error());
    }
    file.file = nullptr;
    return bytes;
}

Status SFTPClient::writeFile(const QByteArray &path, const QByteArray &bytes)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    FileCloser file{sftp_open(m_sftp, path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    if (!file.file)
        return sftpFailure(path);
    for (qsizetype done = 0; done < bytes.size();) {
        const qsizetype n = std::min<qsizetype>(bytes.size() - done, chunkSize);
        if (sftp_write(file.file, bytes.constData() + done, n) != n)
            return sftpFailure(path);
        done += n;
    }
    const int closed = sftp_close(file.file);
    file.file = nullptr;
    if (closed != SSH_OK)
        return sftpFailure(path);
    return {};
}
