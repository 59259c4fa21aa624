#include "sftp/sftpwritechannel.h"

#include "sftp/sftpmessages.h"
#include "sftp/sftppacket.h"
#include "sftp/sshwatchdog.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <unistd.h>

namespace {

// The attribute block of a request: no attributes, or just the permission bits.
SFTPPacket &attributes(SFTPPacket &p, std::optional<quint32> mode)
{
    if (!mode)
        return p.u32(0);
    return p.u32(SSH_FILEXFER_ATTR_PERMISSIONS).u32(*mode);
}

} // namespace

SFTPWriteChannel::SFTPWriteChannel(ssh_session_struct *session, SSHWatchdog &watchdog)
    : m_session(session), m_watchdog(watchdog)
{
}

SFTPWriteChannel::~SFTPWriteChannel()
{
    if (m_channel)
        ssh_channel_free(m_channel);
}

Status SFTPWriteChannel::start()
{
    m_channel = ssh_channel_new(m_session);
    if (!m_channel || ssh_channel_open_session(m_channel) != SSH_OK
        || ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK)
        return Status::failure(QString::fromUtf8(ssh_get_error(m_session)));
    m_usable = true;
    if (!send(SFTPPacket(SSH_FXP_INIT).u32(3).done()))
        return broken({});
    // The version answer has no id: its place holds the version number.
    const std::optional<Reply> version = receive();
    if (!version)
        return broken({});
    if (version->type != SSH_FXP_VERSION || version->id != 3)
        return malformed({});
    SFTPFields f(version->body);
    while (!f.atEnd() && f.ok()) {
        const QByteArray name = f.string();
        f.skipString();
        if (name == "copy-data")
            m_copyData = true;
    }
    return {};
}

bool SFTPWriteChannel::send(const QByteArray &packet)
{
    if (!m_usable)
        return false;
    if (ssh_channel_write(m_channel, packet.constData(), quint32(packet.size()))
        != int(packet.size())) {
        m_usable = false;
        return false;
    }
    return true;
}

std::optional<SFTPWriteChannel::Reply> SFTPWriteChannel::receive()
{
    // Answers to our requests are small; anything this large is not SFTP speaking.
    QByteArray packet;
    const SFTPRead read = m_usable ? readSFTPPacket(m_channel, packet, 1 + 4, 1024 * 1024)
                                   : SFTPRead::failed;
    if (read != SFTPRead::ok) {
        if (read == SFTPRead::malformed)
            malformed({});
        m_usable = false;
        return std::nullopt;
    }
    SFTPFields f(packet);
    Reply r;
    r.type = f.u8();
    r.id = f.u32();
    r.body = packet.sliced(1 + 4);
    return r;
}

Status SFTPWriteChannel::malformed(const QByteArray &path)
{
    m_malformed = true;
    m_watchdog.breakOff(SSHWatchdog::Trip::malformed);
    return broken(path);
}

Status SFTPWriteChannel::broken(const QByteArray &path)
{
    m_usable = false;
    const QString why = m_malformed ? SFTPMessages::malformedAnswer()
                                    : QString::fromUtf8(ssh_get_error(m_session));
    const QString text = why.isEmpty() ? SFTPMessages::statusText(SSH_FX_CONNECTION_LOST) : why;
    return Status::failure(path.isEmpty() ? text : itemError(QString::fromUtf8(path), text));
}

Status SFTPWriteChannel::statusOf(const Reply &reply, const QByteArray &path)
{
    // A status without its code is no answer at all, least of all a success.
    SFTPFields f(reply.body);
    const quint32 code = f.u32();
    if (reply.type != SSH_FXP_STATUS || !f.ok())
        return malformed(path);
    if (code == SSH_FX_OK)
        return {};
    return Status::failure(itemError(QString::fromUtf8(path), SFTPMessages::statusText(int(code))));
}

Status SFTPWriteChannel::request(const QByteArray &packet, quint32 id, const QByteArray &path)
{
    if (!send(packet))
        return broken(path);
    const std::optional<Reply> reply = receive();
    if (!reply)
        return broken(path);
    if (reply->id != id)
        return malformed(path);
    return statusOf(*reply, path);
}

Result<bool> SFTPWriteChannel::exists(const QByteArray &path)
{
    const quint32 id = nextId();
    if (!send(SFTPPacket(SSH_FXP_LSTAT).u32(id).str(path).done()))
        return Result<bool>::failure(broken(path).error());
    const std::optional<Reply> reply = receive();
    if (!reply)
        return Result<bool>::failure(broken(path).error());
    if (reply->id != id)
        return Result<bool>::failure(malformed(path).error());
    if (reply->type == SSH_FXP_ATTRS)
        return true;
    const Status status = statusOf(*reply, path);
    if (status)
        return Result<bool>::failure(malformed(path).error()); // "OK" answers no LSTAT
    if (SFTPFields(reply->body).u32() == SSH_FX_NO_SUCH_FILE)
        return false;
    return Result<bool>::failure(status.error());
}

Result<QByteArray> SFTPWriteChannel::openFile(const QByteArray &path, quint32 flags, quint32 mode,
                                              const QByteArray &shownAs)
{
    using R = Result<QByteArray>;
    const QByteArray &name = shownAs.isEmpty() ? path : shownAs;
    const quint32 id = nextId();
    SFTPPacket p(SSH_FXP_OPEN);
    p.u32(id).str(path).u32(flags);
    if (!send(attributes(p, (flags & SSH_FXF_CREAT) ? std::optional(mode) : std::nullopt).done()))
        return R::failure(broken(name).error());
    const std::optional<Reply> reply = receive();
    if (!reply)
        return R::failure(broken(name).error());
    if (reply->id != id)
        return R::failure(malformed(name).error());
    if (reply->type != SSH_FXP_HANDLE) {
        const Status status = statusOf(*reply, name);
        return R::failure(status ? malformed(name).error() : status.error());
    }
    SFTPFields f(reply->body);
    const QByteArray handle = f.string();
    if (!f.ok())
        return R::failure(malformed(name).error());
    return handle;
}

Status SFTPWriteChannel::close(const QByteArray &handle, const QByteArray &path)
{
    const quint32 id = nextId();
    return request(SFTPPacket(SSH_FXP_CLOSE).u32(id).str(handle).done(), id, path);
}

Status SFTPWriteChannel::remove(const QByteArray &path)
{
    const quint32 id = nextId();
    return request(SFTPPacket(SSH_FXP_REMOVE).u32(id).str(path).done(), id, path);
}

Status SFTPWriteChannel::rename(const QByteArray &from, const QByteArray &to)
{
    const quint32 id = nextId();
    return request(SFTPPacket(SSH_FXP_RENAME).u32(id).str(from).str(to).done(), id, to);
}

Result<qint64> SFTPWriteChannel::writeFrom(int fd, const QByteArray &handle, const QByteArray &path,
                                           const std::atomic_bool &cancel,
                                           const std::function<void(qint64)> &bytesDone)
{
    using R = Result<qint64>;
    struct Write
    {
        quint32 id;
        qint64 length;
    };
    std::deque<Write> inFlight;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    qint64 offset = 0, acknowledged = 0;
    bool endSeen = false;
    Status failure;
    while (!inFlight.empty() || (!endSeen && failure.ok())) {
        while (!endSeen && failure.ok() && int(inFlight.size()) < writesInFlight) {
            if (cancel) {
                failure = Status::failure(SFTPMessages::cancelled());
                break;
            }
            const ssize_t n = ::read(fd, buffer.data(), chunkSize);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure = Status::failure(errnoDescription(errno));
                break;
            }
            if (n == 0) {
                endSeen = true;
                break;
            }
            const quint32 id = nextId();
            SFTPPacket p(SSH_FXP_WRITE);
            p.u32(id).str(handle).u64(quint64(offset)).str(buffer.constData(), n);
            if (!send(p.done()))
                return R::failure(broken(path).error());
            inFlight.push_back({id, n});
            offset += n;
        }
        if (inFlight.empty())
            break;
        // Every answer is read, also after a failure, so the session stays in step.
        const std::optional<Reply> reply = receive();
        if (!reply)
            return R::failure(broken(path).error());
        const auto it = std::find_if(inFlight.begin(), inFlight.end(),
                                     [&](const Write &w) { return w.id == reply->id; });
        if (it == inFlight.end())
            return R::failure(malformed(path).error());
        acknowledged += it->length;
        inFlight.erase(it);
        const Status s = statusOf(*reply, path);
        if (!s && failure.ok())
            failure = s;
        if (bytesDone && failure.ok())
            bytesDone(acknowledged);
    }
    if (!failure)
        return R::failure(failure.error());
    return offset;
}

Status SFTPWriteChannel::copyInto(const QByteArray &from, const QByteArray &to, quint64 size,
                                  const QByteArray &path)
{
    const quint32 id = nextId();
    // Read length 0: up to the end of `from`.
    const Status copied = request(SFTPPacket(SSH_FXP_EXTENDED)
                                      .u32(id)
                                      .str(QByteArrayLiteral("copy-data"))
                                      .str(from)
                                      .u64(0)
                                      .u64(0)
                                      .str(to)
                                      .u64(0)
                                      .done(),
                                  id, path);
    if (!copied)
        return copied;
    return setSize(to, size, path);
}

Status SFTPWriteChannel::setSize(const QByteArray &handle, quint64 size, const QByteArray &path)
{
    const quint32 id = nextId();
    return request(SFTPPacket(SSH_FXP_FSETSTAT)
                       .u32(id)
                       .str(handle)
                       .u32(SSH_FILEXFER_ATTR_SIZE)
                       .u64(size)
                       .done(),
                   id, path);
}
