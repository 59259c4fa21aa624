// Whole-file uploads of SFTPClient: pipelined writes through a second session, and the
// commit of an upload.
#include "sftp/sftpclient.h"

#include "sftp/sftpmessages.h"
#include "sftp/sftpwritechannel.h"

#include <QRandomGenerator>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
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

QByteArray randomSuffix()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

QByteArray siblingPath(const QByteArray &path, const QByteArray &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? name : path.left(slash + 1) + name;
}

} // namespace

SFTPWriteChannel *SFTPClient::writer()
{
    if (m_writer && !m_writer->isUsable())
        m_writer.reset();
    if (!m_writer && m_session && !m_writerRefused) {
        auto channel = std::make_unique<SFTPWriteChannel>(m_session, *m_watchdog);
        if (channel->start())
            m_writer = std::move(channel);
        else // a server that allows one session per connection: asked once
            m_writerRefused = true;
    }
    return m_writer.get();
}

// An existing file is written into, as open-create-truncate would: it keeps its mode,
// owner, group, hard links and symbolic links. The bytes first go to a new temporary
// beside it, so a transfer that breaks off never touches the old content; only a complete
// copy reaches the file, by the server copying from the temporary (one request, no network
// in between). A new name gets the temporary renamed into place.
Status SFTPClient::upload(int fd, const QByteArray &remotePath, const std::atomic_bool &cancel,
                          const std::function<void(qint64)> &bytesDone)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    SFTPWriteChannel *w = writer();
    if (!w) // the server allows no second session: the plain form, one write at a time
        return uploadInPlace(fd, remotePath, cancel, bytesDone);
    const Result<bool> existed = w->exists(remotePath);
    if (!existed)
        return fail(ErrorKind::other, existed.error());
    if (*existed && !w->supportsCopyData())
        return uploadInPlace(fd, remotePath, cancel, bytesDone);

    // Opened before the transfer, so a folder or a read-only file fails at once.
    std::optional<QByteArray> target;
    if (*existed) {
        const Result<QByteArray> opened = w->openFile(remotePath, SSH_FXF_WRITE | SSH_FXF_CREAT,
                                                      0644);
        if (!opened)
            return fail(ErrorKind::other, opened.error());
        target = *opened;
    }
    // The temporary of an existing file may hold private bytes: owner-only until it is gone.
    const QByteArray temporary = siblingPath(remotePath, ".tx-upload-" + randomSuffix());
    const quint32 flags = SSH_FXF_READ | SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_EXCL;
    const Result<QByteArray> temp = w->openFile(temporary, flags, target ? 0600 : 0644, remotePath);
    if (!temp && target && w->isUsable()) {
        // A folder the user may not create in, with a file the user may write: the file
        // is written into directly, as open-create-truncate would.
        const Status cut = w->setSize(*target, 0, remotePath);
        const Result<qint64> sent = cut ? w->writeFrom(fd, *target, remotePath, cancel, bytesDone)
                                        : Result<qint64>::failure(cut.error());
        const Status closed = w->close(*target, remotePath);
        if (!sent)
            return fail(ErrorKind::other, sent.error());
        return closed ? Status() : fail(ErrorKind::other, closed.error());
    }
    if (!temp) {
        if (target)
            w->close(*target, remotePath);
        return fail(ErrorKind::other, temp.error());
    }
    auto abandon = [&](const QString &error) {
        w->close(*temp, temporary);
        if (target)
            w->close(*target, remotePath);
        w->remove(temporary);
        return fail(ErrorKind::other, error);
    };
    const Result<qint64> sent = w->writeFrom(fd, *temp, remotePath, cancel, bytesDone);
    if (!sent)
        return abandon(sent.error());
    if (!target) {
        const Status closed = w->close(*temp, temporary);
        if (!closed) {
            w->remove(temporary);
            return fail(ErrorKind::other, closed.error());
        }
        // A rename never replaces here: when the name was taken meanwhile, that file is
        // written into like any existing one.
        const Status renamed = w->rename(temporary, remotePath);
        if (renamed)
            return {};
        const Result<bool> taken = w->exists(remotePath);
        const Result<QByteArray> reopened = taken && *taken && w->supportsCopyData()
                                                ? w->openFile(temporary, SSH_FXF_READ, 0)
                                                : Result<QByteArray>::failure(renamed.error());
        const Result<QByteArray> opened = reopened ? w->openFile(remotePath, SSH_FXF_WRITE, 0)
                                                   : Result<QByteArray>::failure(renamed.error());
        if (!reopened || !opened) {
            if (reopened)
                w->close(*reopened, temporary);
            w->remove(temporary);
            return fail(ErrorKind::other, opened.error());
        }
        return commit(*w, *reopened, temporary, *opened, remotePath, quint64(*sent));
    }
    return commit(*w, *temp, temporary, *target, remotePath, quint64(*sent));
}

Status SFTPClient::commit(SFTPWriteChannel &w, const QByteArray &temp, const QByteArray &temporary,
                          const QByteArray &target, const QByteArray &remotePath, quint64 size)
{
    const Status copied = w.copyInto(temp, target, size, remotePath);
    const Status closedTarget = w.close(target, remotePath);
    w.close(temp, temporary);
    w.remove(temporary);
    if (!copied)
        return fail(ErrorKind::other, copied.error());
    if (!closedTarget)
        return fail(ErrorKind::other, closedTarget.error());
    return {};
}

// Open-create-truncate and one write after the other through libssh: for servers that
// offer no second session or no server-side copy.
Status SFTPClient::uploadInPlace(int fd, const QByteArray &remotePath,
                                 const std::atomic_bool &cancel,
                                 const std::function<void(qint64)> &bytesDone)
{
    FileCloser file{sftp_open(m_sftp, remotePath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    if (!file.file)
        return sftpFailure(remotePath);
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (cancel)
            return fail(ErrorKind::other, SFTPMessages::cancelled());
        const ssize_t n = ::read(fd, buffer.data(), chunkSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(ErrorKind::other, errnoDescription(errno));
        if (n == 0)
            break;
        if (sftp_write(file.file, buffer.constData(), n) != n)
            return sftpFailure(remotePath);
        total += n;
        if (bytesDone)
            bytesDone(total);
    }
    const int closed = sftp_close(file.file);
    file.file = nullptr;
    if (closed != SSH_OK)
        return sftpFailure(remotePath);
    return {};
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
