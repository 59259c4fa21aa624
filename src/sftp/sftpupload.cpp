// Uploads of SFTPClient: pipelined writes to a temporary through a second session, and the
// commit that puts the new content under the name.
#include "sftp/sftpclient.h"

#include "platform/pagebuffer.h"
#include "sftp/sftpchannel.h"
#include "sftp/sftpmessages.h"

#include <QRandomGenerator>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char temporaryPrefix[] = ".tx-upload-";
// A cancel first lets the transfer stop by itself, its temporary removed and the
// connection kept; a server that does not answer meanwhile has the connection cut.
constexpr std::chrono::milliseconds cancelGrace{500};
// Temporaries of ours that nothing has written for a day, by the server's own clock, were
// left by an upload that was cut off (no upload stands still that long: the stall limit
// ends it).
constexpr qint64 staleTemporaryAge = 24 * 60 * 60;
// A server-side copy sends nothing while it runs; the slowest disk we wait for.
constexpr qint64 slowestCopyBytesPerSecond = 1024 * 1024;

QByteArray freshTemporaryName()
{
    return temporaryPrefix
           + QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                 .rightJustified(16, '0');
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray childOf(const QByteArray &folder, const QByteArray &name)
{
    if (folder == ".")
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray siblingPath(const QByteArray &path, const QByteArray &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? name : path.left(slash + 1) + name;
}

QString withIncomplete(const QString &error)
{
    return error + QStringLiteral("; ") + SFTPMessages::remoteIncomplete();
}

// The commits that are out in this process, by connection.
struct Commits {
    std::mutex mutex;
    QList<std::pair<const SFTPClient *, QByteArray>> paths;
    QStringList shown;
};

Commits &commits()
{
    static Commits *c = new Commits; // read by threads that may end after main()
    return *c;
}

// Marks a commit as out for as long as it lives. Made before the commit's first request
// is sent, and the caller looks at its cancel after making it: a quit that aborted every
// connection before sees the commit as not out, and the commit sees the abort.
class CommitOut
{
public:
    CommitOut(const SFTPClient *client, const QByteArray &path, const QString &host)
        : m_client(client)
    {
        Commits &c = commits();
        const std::lock_guard lock(c.mutex);
        c.paths.append({client, path});
        c.shown.append(QStringLiteral("«%1» (%2)").arg(QString::fromUtf8(path), host));
    }
    ~CommitOut()
    {
        Commits &c = commits();
        const std::lock_guard lock(c.mutex);
        for (qsizetype i = 0; i < c.paths.size(); ++i) {
            if (c.paths.at(i).first == m_client) {
                c.paths.removeAt(i);
                c.shown.removeAt(i);
                break;
            }
        }
    }
    CommitOut(const CommitOut &) = delete;
    CommitOut &operator=(const CommitOut &) = delete;

private:
    const SFTPClient *m_client;
};

// Closes and removes a temporary that will not be committed, and closes the target.
void discard(SFTPChannel &w, const QByteArray &temp, const QByteArray &temporary,
             const std::optional<QByteArray> &target, const QByteArray &remotePath)
{
    if (!w.isUsable())
        return; // the next upload into the folder sweeps it once it is stale
    const quint32 closeTemp = w.nextId(), remove = w.nextId(), closeTarget = w.nextId();
    QList<SFTPChannel::Step> steps{{w.closePacket(closeTemp, temp), closeTemp, temporary},
                                   {w.removePacket(remove, temporary), remove, temporary}};
    if (target)
        steps.append({w.closePacket(closeTarget, *target), closeTarget, remotePath});
    w.requestAll(steps);
}

} // namespace

bool SFTPClient::isOwnTemporary(const QByteArray &name)
{
    // Our prefix and 1 to 16 lowercase hex digits, nothing else: no file of the user's is
    // ever taken for one of ours.
    const qsizetype prefix = qsizetype(sizeof temporaryPrefix) - 1;
    if (!name.startsWith(temporaryPrefix) || name.size() <= prefix || name.size() > prefix + 16)
        return false;
    for (qsizetype i = prefix; i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::optional<QByteArray> SFTPClient::commitOut() const
{
    Commits &c = commits();
    const std::lock_guard lock(c.mutex);
    for (const auto &[client, path] : std::as_const(c.paths)) {
        if (client == this)
            return path;
    }
    return std::nullopt;
}

QStringList SFTPClient::commitsOut()
{
    Commits &c = commits();
    const std::lock_guard lock(c.mutex);
    return c.shown;
}

bool SFTPClient::Source::unchanged(qint64 sent) const
{
    // A rewrite at the same size with its times put back still changes the stamp.
    const std::optional<FileStamp> now = FileStamp::ofDescriptor(fd);
    return now && stamp.sameDataAs(*now) && start + sent == stamp.size;
}

bool SFTPClient::stopRequested(const std::atomic_bool &cancel) const
{
    return cancel || m_watchdog->isAborted();
}

SFTPChannel *SFTPClient::writer()
{
    if (m_writer && !m_writer->isUsable())
        m_writer.reset();
    if (!m_writer && m_session && !m_writerRefused) {
        auto channel = std::make_unique<SFTPChannel>(m_session, *m_watchdog);
        if (channel->start())
            m_writer = std::move(channel);
        else // a server that allows one session per connection: asked once
            m_writerRefused = true;
    }
    return m_writer.get();
}

QString SFTPClient::uploadError(const QByteArray &path, const QString &error) const
{
    // After the watchdog has ended the connection, the channel's own words (a socket
    // error) would hide why.
    if (m_watchdog->tripped() != SSHWatchdog::Trip::none)
        return itemError(QString::fromUtf8(path), sshError());
    return error;
}

// An existing file is written into, as open-create-truncate would: it keeps its mode,
// owner, group, hard links and symbolic links. The bytes first go to a new temporary
// beside it, so a transfer that breaks off never touches the old content; only a complete
// copy reaches the file, by the server copying from the temporary (commitOver). A new name
// gets the temporary renamed into place.
Status SFTPClient::upload(int fd, const QByteArray &remotePath, const std::atomic_bool &cancel,
                          const std::function<void(qint64)> &bytesDone,
                          const std::function<void(const QString &)> &notice)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    if (remotePath.contains('\0'))
        return fail(ErrorKind::other, SFTPMessages::unsafeRemoteName(remotePath));
    // Every step ends within the stall limit without an answer, and soon after a cancel;
    // only the commit is exempt (commitOver).
    const Watch watch(*this, &cancel, {.cancelGrace = cancelGrace, .byAnswers = true});
    if (stopRequested(cancel))
        return fail(ErrorKind::other, SFTPMessages::cancelled());
    struct stat st {};
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start < 0 || ::fstat(fd, &st) != 0)
        return fail(ErrorKind::other, errnoDescription(errno));
    const UploadCall call{
        {fd, qint64(start), FileStamp::of(st)}, remotePath, cancel, bytesDone, notice};
    const QString name = QString::fromUtf8(remotePath);
    SFTPChannel *w = writer();
    if (!w) // the server allows no second session: the plain form, one write at a time
        return uploadInPlace(call);

    const Result<std::optional<SFTPAttributes>> found = w->attributes(remotePath, false);
    if (!found)
        return fail(ErrorKind::other, uploadError(remotePath, found.error()));
    std::optional<SFTPAttributes> existing = *found;
    if (existing && existing->type() == S_IFLNK) {
        // What the link names; a link to nothing gets its file made, as open-create would.
        const Result<std::optional<SFTPAttributes>> named = w->attributes(remotePath, true);
        if (!named)
            return fail(ErrorKind::other, uploadError(remotePath, named.error()));
        if (*named)
            existing = *named;
    }
    // Opening a FIFO or a device for writing may never return, and is no file to replace.
    if (existing && existing->type() != 0 && existing->type() != S_IFREG
        && existing->type() != S_IFLNK)
        return fail(ErrorKind::other, itemError(name, SFTPMessages::notRegularFile()));
    if (existing && !w->supportsCopyData()) {
        if (notice)
            notice(SFTPMessages::writingInPlace());
        return writeInPlace(*w, call, false);
    }

    // Opened before the transfer, so a folder or a read-only file fails at once.
    std::optional<QByteArray> target;
    if (existing) {
        const Result<QByteArray> opened = w->openFile(remotePath, SSH_FXF_WRITE | SSH_FXF_CREAT,
                                                      0644);
        if (!opened)
            return fail(ErrorKind::other, uploadError(remotePath, opened.error()));
        target = *opened;
    }
    // The temporary of an existing file may hold private bytes: owner-only until it is gone.
    const QByteArray temporary = siblingPath(remotePath, freshTemporaryName());
    const quint32 flags = SSH_FXF_READ | SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_EXCL;
    const Result<QByteArray> temp = w->openFile(temporary, flags, target ? 0600 : 0644, remotePath);
    if (!temp && target && w->isUsable()) {
        // A folder the user may not create in, with a file the user may write: the file
        // is written into directly, as open-create-truncate would.
        w->close(*target, remotePath);
        if (notice)
            notice(SFTPMessages::writingInPlace());
        return writeInPlace(*w, call, false);
    }
    if (!temp) {
        if (target)
            w->close(*target, remotePath);
        return fail(ErrorKind::other, uploadError(remotePath, temp.error()));
    }
    sweepTemporaries(*w, folderOf(remotePath), *temp);
    const Result<qint64> sent = w->writeFrom(fd, start, *temp, remotePath, cancel, bytesDone);
    if (!sent) {
        // The old file was never touched. A channel that failed leaves the temporary to
        // the next upload into this folder (sweepTemporaries).
        discard(*w, *temp, temporary, target, remotePath);
        return fail(ErrorKind::other, uploadError(remotePath, sent.error()));
    }
    // Bytes read while the file was being written may be half old, half new: such a copy
    // is not the file the user chose, and does not replace anything.
    if (!call.source.unchanged(*sent)) {
        discard(*w, *temp, temporary, target, remotePath);
        return fail(ErrorKind::other,
                    itemError(name, SFTPMessages::sourceChanged() + QStringLiteral("; ")
                                        + SFTPMessages::remoteKept()));
    }
    if (!target)
        return commitNewName(*w, *temp, temporary, quint64(*sent), call);
    return commitOver(*w, *temp, temporary, *target, quint64(*sent), call);
}

Status SFTPClient::commitNewName(SFTPChannel &w, const QByteArray &temp,
                                 const QByteArray &temporary, quint64 size, const UploadCall &call)
{
    const QByteArray &remotePath = call.remotePath;
    const Status closed = w.close(temp, temporary);
    if (!closed) {
        w.remove(temporary);
        return fail(ErrorKind::other, uploadError(remotePath, closed.error()));
    }
    // A rename never replaces here: when the name was taken meanwhile, that file is
    // written into like any existing one. One request, which a cancel does not cut.
    Status renamed = Status::failure(SFTPMessages::cancelled());
    bool stopped;
    {
        const CommitOut out(this, remotePath, m_host);
        stopped = stopRequested(call.cancel);
        if (!stopped) {
            const Watch commit(*this, nullptr, {.ignoreCancel = true, .byAnswers = true});
            renamed = w.rename(temporary, remotePath);
        }
    }
    if (stopped) {
        w.remove(temporary);
        return fail(ErrorKind::other, SFTPMessages::cancelled());
    }
    if (renamed)
        return {};
    if (!w.isUsable())
        return fail(ErrorKind::other, commitUnconfirmed(remotePath));
    const Result<std::optional<SFTPAttributes>> taken = w.attributes(remotePath, false);
    const Result<QByteArray> reopened = taken && *taken && w.supportsCopyData()
                                            ? w.openFile(temporary, SSH_FXF_READ, 0)
                                            : Result<QByteArray>::failure(renamed.error());
    const Result<QByteArray> opened = reopened ? w.openFile(remotePath, SSH_FXF_WRITE, 0)
                                               : Result<QByteArray>::failure(renamed.error());
    if (!reopened || !opened) {
        if (reopened)
            w.close(*reopened, temporary);
        w.remove(temporary);
        return fail(ErrorKind::other, uploadError(remotePath, opened.error()));
    }
    return commitOver(w, *reopened, temporary, *opened, size, call);
}

// The size change goes first and the copy right behind it, with the closes and the
// removal of the temporary, all in one write. A server that takes requests one at a time
// may still drop those it has not begun when the connection ends (OpenSSH's does): the
// file is then cut or padded to the new size, its new content only in the temporary. So
// neither a cancel nor a quit cuts this part; a limit does, one that grows with the size
// only once the server has answered the size change, that is, begun on the batch (a
// server-side copy of a large file sends nothing for a long time).
Status SFTPClient::commitOver(SFTPChannel &w, const QByteArray &temp, const QByteArray &temporary,
                              const QByteArray &target, quint64 size, const UploadCall &call)
{
    const QByteArray &remotePath = call.remotePath;
    enum { sizeStep, copyStep, closeTargetStep, closeTempStep, removeStep };
    QList<SFTPChannel::Step> steps(5);
    steps[sizeStep].id = w.nextId();
    steps[sizeStep].packet = w.setSizePacket(steps[sizeStep].id, target, size);
    steps[copyStep].id = w.nextId();
    steps[copyStep].packet = w.copyPacket(steps[copyStep].id, temp, target);
    steps[closeTargetStep].id = w.nextId();
    steps[closeTargetStep].packet = w.closePacket(steps[closeTargetStep].id, target);
    steps[closeTempStep].id = w.nextId();
    steps[closeTempStep].packet = w.closePacket(steps[closeTempStep].id, temp);
    steps[removeStep].id = w.nextId();
    steps[removeStep].packet = w.removePacket(steps[removeStep].id, temporary);
    for (qsizetype i = 0; i < steps.size(); ++i)
        steps[i].path = i == closeTempStep || i == removeStep ? temporary : remotePath;
    bool answered = false;
    bool stopped;
    std::chrono::milliseconds limit = m_watchdog->stallLimit();
    {
        const CommitOut out(this, remotePath, m_host);
        stopped = stopRequested(call.cancel);
        if (!stopped) {
            if (call.notice)
                call.notice(SFTPMessages::replacingOnServer());
            const Watch commit(*this, nullptr,
                               {.stallLimit = limit, .ignoreCancel = true, .byAnswers = true});
            answered = w.requestAll(steps, [&](qsizetype step) {
                // The copy runs from the size change's answer to its own.
                limit = m_watchdog->stallLimit();
                if (step == sizeStep && !steps[copyStep].answered)
                    limit += std::chrono::milliseconds(qint64(size)
                                                       / (slowestCopyBytesPerSecond / 1000));
                m_watchdog->extendStall(limit);
            });
        }
    }
    if (stopped) {
        discard(w, temp, temporary, target, remotePath);
        return fail(ErrorKind::other, SFTPMessages::cancelled());
    }
    if (!answered && m_watchdog->tripped() == SSHWatchdog::Trip::stalled)
        return fail(ErrorKind::other,
                    itemError(QString::fromUtf8(remotePath),
                              SFTPMessages::commitStalled(limit) + QStringLiteral("; ")
                                  + SFTPMessages::maybeIncomplete()));
    if (!answered)
        return fail(ErrorKind::other, commitUnconfirmed(remotePath));
    if (steps[sizeStep].result && steps[copyStep].result) {
        if (!steps[closeTargetStep].result) // the last writes may not have reached the disk
            return fail(ErrorKind::other, withIncomplete(steps[closeTargetStep].result.error()));
        return {};
    }
    // The copy failed part-way (a full disk) or the size could not be set: the file may
    // hold old and new bytes. The temporary is gone, its space free again; the new content
    // is written into the file as open-create-truncate would.
    const QString why = !steps[copyStep].result ? steps[copyStep].result.error()
                                                : steps[sizeStep].result.error();
    SFTPChannel *again = writer(); // a fresh channel when this one is out of step
    if (!again)
        return fail(ErrorKind::other, withIncomplete(why));
    return writeInPlace(*again, call, true);
}

QString SFTPClient::commitUnconfirmed(const QByteArray &remotePath) const
{
    const QString reason = m_watchdog->tripped() != SSHWatchdog::Trip::none
                               ? sshError()
                               : SFTPMessages::statusText(SSH_FX_CONNECTION_LOST);
    return itemError(QString::fromUtf8(remotePath),
                     reason + QStringLiteral("; ") + SFTPMessages::maybeIncomplete());
}

// Open-create-truncate and the bytes written into the file: a failure after the open
// leaves the file incomplete, and says so. mixedAlready: the file holds a mix before the
// open, so any failure leaves it incomplete.
Status SFTPClient::writeInPlace(SFTPChannel &w, const UploadCall &call, bool mixedAlready)
{
    const QByteArray &remotePath = call.remotePath;
    const auto failed = [&](const QString &error, bool touched) {
        const QString text = uploadError(remotePath, error);
        return fail(ErrorKind::other, touched ? withIncomplete(text) : text);
    };
    const Result<QByteArray> opened = w.openFile(remotePath,
                                                 SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_TRUNC,
                                                 0644);
    if (!opened)
        return failed(opened.error(), mixedAlready);
    const Result<qint64> sent = w.writeFrom(call.source.fd, call.source.start, *opened, remotePath,
                                            call.cancel, call.bytesDone);
    const Status closed = w.isUsable() ? w.close(*opened, remotePath) : Status();
    if (!sent)
        return failed(sent.error(), true);
    if (!closed)
        return failed(closed.error(), true);
    if (!call.source.unchanged(*sent))
        return failed(itemError(QString::fromUtf8(remotePath), SFTPMessages::sourceChanged()),
                      true);
    return {};
}

// Our temporaries that the folder's last listing showed and that an upload cut off left
// behind: removed once per folder and connection, at the first upload there, aged by the
// server's clock (the time of the temporary just made there), not by ours.
void SFTPClient::sweepTemporaries(SFTPChannel &w, const QByteArray &folder,
                                  const QByteArray &freshHandle)
{
    if (m_sweptFolders.contains(folder))
        return;
    m_sweptFolders.insert(folder);
    const QList<QByteArray> listed = m_listedTemporaries.take(folder);
    if (listed.isEmpty())
        return;
    const Result<SFTPAttributes> now = w.attributesOf(freshHandle, folder);
    if (!now || !now->hasModified)
        return;
    const qint64 before = qint64(now->modified) - staleTemporaryAge;
    for (const QByteArray &name : listed) {
        const QByteArray path = childOf(folder, name);
        const Result<std::optional<SFTPAttributes>> a = w.attributes(path, false);
        if (a && *a && (*a)->type() == S_IFREG && (*a)->hasModified
            && qint64((*a)->modified) < before)
            w.remove(path);
    }
}

namespace {

struct LibsshFile {
    sftp_file file;
    ~LibsshFile()
    {
        if (file)
            sftp_close(file);
    }
};

} // namespace

// Open-create-truncate and one write after the other through libssh: for servers that
// offer no second session.
Status SFTPClient::uploadInPlace(const UploadCall &call)
{
    const QByteArray &remotePath = call.remotePath;
    // The library reads the answers here: progress is traffic on the socket.
    const Watch watch(*this, nullptr, {.cancelGrace = cancelGrace});
    const QString name = QString::fromUtf8(remotePath);
    if (const sftp_attributes a = sftp_stat(m_sftp, remotePath.constData())) {
        const bool regular = a->type == SSH_FILEXFER_TYPE_REGULAR;
        sftp_attributes_free(a);
        if (!regular)
            return fail(ErrorKind::other, itemError(name, SFTPMessages::notRegularFile()));
        if (call.notice)
            call.notice(SFTPMessages::writingInPlace());
    }
    LibsshFile file{sftp_open(m_sftp, remotePath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    if (!file.file)
        return sftpFailure(remotePath);
    const auto incomplete = [&](const Status &s) {
        return fail(ErrorKind::other, withIncomplete(s.error()));
    };
    std::optional<PageBuffer> buffer;
    try {
        buffer.emplace(chunkSize);
    } catch (const std::bad_alloc &) {
        return incomplete(Status::failure(errnoDescription(ENOMEM)));
    }
    qint64 total = 0;
    for (;;) {
        if (stopRequested(call.cancel))
            return incomplete(Status::failure(SFTPMessages::cancelled()));
        const ssize_t n = ::pread(call.source.fd, buffer->data(), chunkSize,
                                  off_t(call.source.start + total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return incomplete(Status::failure(errnoDescription(errno)));
        if (n == 0)
            break;
        if (sftp_write(file.file, buffer->data(), size_t(n)) != n)
            return incomplete(sftpFailure(remotePath));
        total += n;
        if (call.bytesDone)
            call.bytesDone(total);
    }
    const int closed = sftp_close(file.file);
    file.file = nullptr;
    if (closed != SSH_OK)
        return incomplete(sftpFailure(remotePath));
    if (!call.source.unchanged(total))
        return incomplete(Status::failure(itemError(name, SFTPMessages::sourceChanged())));
    return {};
}
