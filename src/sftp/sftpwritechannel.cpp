#include "sftp/sftpwritechannel.h"

#include "sftp/sftpmessages.h"
#include "sftp/sftppacket.h"
#include "sftp/sshwatchdog.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The texts a server sends with a status when it has nothing to add to the code.
bool saysOnlyTheCode(const QByteArray &text)
{
    static const QByteArrayList plain{
        "success",     "end of file",   "no such file",    "permission denied",     "failure",
        "bad message", "no connection", "connection lost", "operation unsupported", "unknown error",
        "unknown"};
    return plain.contains(text.trimmed().toLower());
}

// A page-aligned block: the kernel copies file pages into an aligned buffer several times
// faster than into one that starts a few bytes past a page.
struct AlignedBlock {
    explicit AlignedBlock(size_t size)
        : page(size_t(::sysconf(_SC_PAGESIZE))),
          data(static_cast<char *>(std::aligned_alloc(page, (size + page - 1) / page * page)),
               &std::free)
    {
    }
    size_t page;
    std::unique_ptr<char, decltype(&std::free)> data;
};

// Reads up to length bytes at offset; short only at the end of the file.
ssize_t readAt(int fd, char *data, size_t length, qint64 offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, data + done, length - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// The attribute block of a request: no attributes, or just the permission bits.
SFTPPacket &withAttributes(SFTPPacket &p, std::optional<quint32> mode)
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
    return sendRaw(packet.constData(), packet.size());
}

bool SFTPWriteChannel::sendRaw(const char *data, qint64 size)
{
    if (!m_usable)
        return false;
    if (ssh_channel_write(m_channel, data, quint32(size)) != int(size)) {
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
    m_watchdog.answered(); // progress for calls watched by their answers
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

Status SFTPWriteChannel::described(const Reply &reply, const QByteArray &path)
{
    const Status verdict = statusOf(reply, path);
    if (verdict || reply.type != SSH_FXP_STATUS)
        return verdict;
    SFTPFields f(reply.body);
    f.u32();
    QByteArray words = f.string();
    if (!f.ok() || words.trimmed().isEmpty() || saysOnlyTheCode(words))
        return verdict;
    // Shown in one line, and not at any length a server likes.
    words.truncate(300);
    QString text = QString::fromUtf8(words);
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return Status::failure(verdict.error() + QStringLiteral(" (") + text.trimmed()
                           + QLatin1Char(')'));
}

Status SFTPWriteChannel::request(const QByteArray &packet, quint32 id, const QByteArray &path)
{
    if (!send(packet))
        return broken(path);
    const std::optional<Reply> reply = receive();
    if (!reply || reply->id != id)
        return broken(path);
    return described(*reply, path);
}

bool SFTPWriteChannel::requestAll(QList<Step> &steps,
                                  const std::function<void(qsizetype)> &answered)
{
    QByteArray all;
    for (const Step &step : std::as_const(steps))
        all += step.packet;
    if (!send(all))
        return false;
    std::optional<Reply> stray;
    bool outOfStep = false;
    for (qsizetype answers = 0; answers < steps.size(); ++answers) {
        const std::optional<Reply> reply = receive();
        if (!reply)
            return false;
        const auto it = std::find_if(steps.begin(), steps.end(), [&](const Step &s) {
            return !s.answered && s.id == reply->id;
        });
        if (it == steps.end()) {
            outOfStep = true;
            stray = reply;
            continue;
        }
        it->answered = true;
        it->result = described(*reply, it->path);
        if (answered)
            answered(it - steps.begin());
    }
    if (!outOfStep)
        return true;
    m_usable = false;
    const auto missing = [](const Step &s) { return !s.answered; };
    if (std::count_if(steps.begin(), steps.end(), missing) == 1 && stray) {
        Step &step = *std::find_if(steps.begin(), steps.end(), missing);
        step.answered = true;
        step.result = described(*stray, step.path);
    }
    return true;
}

namespace {

// The attribute block of an answer (SFTP version 3).
std::optional<SFTPWriteChannel::Attributes> parseAttributes(SFTPFields &f)
{
    SFTPWriteChannel::Attributes a;
    const quint32 flags = f.u32();
    if (flags & SSH_FILEXFER_ATTR_SIZE)
        a.size = f.u64();
    if (flags & SSH_FILEXFER_ATTR_UIDGID) {
        f.u32();
        f.u32();
    }
    if (flags & SSH_FILEXFER_ATTR_PERMISSIONS)
        a.type = f.u32() & S_IFMT;
    if (flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        f.u32();
        a.modified = f.u32();
        a.hasModified = true;
    }
    if (!f.ok())
        return std::nullopt;
    return a;
}

} // namespace

Result<std::optional<SFTPWriteChannel::Attributes>>
SFTPWriteChannel::attributes(const QByteArray &path, bool follow)
{
    using R = Result<std::optional<Attributes>>;
    const quint32 id = nextId();
    if (!send(SFTPPacket(follow ? SSH_FXP_STAT : SSH_FXP_LSTAT).u32(id).str(path).done()))
        return R::failure(broken(path).error());
    const std::optional<Reply> reply = receive();
    if (!reply || reply->id != id)
        return R::failure(broken(path).error());
    if (reply->type == SSH_FXP_ATTRS) {
        SFTPFields f(reply->body);
        const std::optional<Attributes> a = parseAttributes(f);
        if (!a)
            return R::failure(malformed(path).error());
        return std::optional<Attributes>(*a);
    }
    if (reply->type == SSH_FXP_STATUS) {
        SFTPFields f(reply->body);
        const quint32 code = f.u32();
        if (f.ok() && code == SSH_FX_NO_SUCH_FILE)
            return std::optional<Attributes>();
        if (f.ok() && code != SSH_FX_OK)
            return R::failure(described(*reply, path).error());
    }
    return R::failure(malformed(path).error()); // no status "OK" answers a stat
}

Result<SFTPWriteChannel::Attributes> SFTPWriteChannel::attributesOf(const QByteArray &handle,
                                                                    const QByteArray &path)
{
    using R = Result<Attributes>;
    const quint32 id = nextId();
    if (!send(SFTPPacket(SSH_FXP_FSTAT).u32(id).str(handle).done()))
        return R::failure(broken(path).error());
    const std::optional<Reply> reply = receive();
    if (!reply || reply->id != id)
        return R::failure(broken(path).error());
    if (reply->type == SSH_FXP_STATUS)
        return R::failure(described(*reply, path).error());
    SFTPFields f(reply->body);
    const std::optional<Attributes> a = reply->type == SSH_FXP_ATTRS ? parseAttributes(f)
                                                                     : std::nullopt;
    if (!a)
        return R::failure(malformed(path).error());
    return *a;
}

Result<bool> SFTPWriteChannel::exists(const QByteArray &path)
{
    const quint32 id = nextId();
    if (!send(SFTPPacket(SSH_FXP_LSTAT).u32(id).str(path).done()))
        return Result<bool>::failure(broken(path).error());
    const std::optional<Reply> reply = receive();
    if (!reply || reply->id != id)
        return Result<bool>::failure(broken(path).error());
    if (reply->type == SSH_FXP_ATTRS)
        return true;
    const Status status = statusOf(*reply, path);
    if (m_malformed)
        return Result<bool>::failure(status.error());
    if (status) // no status "OK" answers a stat
        return Result<bool>::failure(malformed(path).error());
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
    if (!send(
            withAttributes(p, (flags & SSH_FXF_CREAT) ? std::optional(mode) : std::nullopt).done()))
        return R::failure(broken(name).error());
    const std::optional<Reply> reply = receive();
    if (!reply || reply->id != id)
        return R::failure(broken(name).error());
    if (reply->type != SSH_FXP_HANDLE) {
        const Status status = described(*reply, name);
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

Result<qint64> SFTPWriteChannel::writeFrom(int fd, qint64 from, const QByteArray &handle,
                                           const QByteArray &path, const std::atomic_bool &cancel,
                                           const std::function<void(qint64)> &bytesDone)
{
    using R = Result<qint64>;
    struct Write {
        quint32 id;
        qint64 length;
    };
    std::deque<Write> inFlight;
    // The packet's head goes right before the data, which starts on a page: each chunk
    // is read once into place and sent from there.
    const qsizetype head = 4 + 1 + 4 + 4 + handle.size() + 8 + 4;
    const AlignedBlock block(size_t(head) + 2 * chunkSize);
    const qsizetype dataAt = (head + qsizetype(block.page) - 1) / qsizetype(block.page)
                             * qsizetype(block.page);
    char *const data = block.data.get() + dataAt;
    char *const packet = data - head;
    qint64 offset = 0, acknowledged = 0;
    bool endSeen = false;
    Status failure;
    while (!inFlight.empty() || (!endSeen && failure.ok())) {
        while (!endSeen && failure.ok() && int(inFlight.size()) < writesInFlight) {
            if (cancel || m_watchdog.isAborted()) {
                failure = Status::failure(SFTPMessages::cancelled());
                break;
            }
            const ssize_t n = readAt(fd, data, chunkSize, from + offset);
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
            const QByteArray start =
                p.u32(id).str(handle).u64(quint64(offset)).u32(quint32(n)).done();
            // done() counted the head only: the length covers the data too.
            qToBigEndian<quint32>(quint32(start.size() - 4 + n), packet);
            std::memcpy(packet + 4, start.constData() + 4, size_t(start.size() - 4));
            if (!sendRaw(packet, head + n))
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
            return R::failure(broken(path).error());
        acknowledged += it->length;
        inFlight.erase(it);
        const Status s = described(*reply, path);
        if (!s && failure.ok())
            failure = s;
        if (bytesDone && failure.ok())
            bytesDone(acknowledged);
    }
    if (!failure)
        return R::failure(failure.error());
    return offset;
}

QByteArray SFTPWriteChannel::closePacket(quint32 id, const QByteArray &handle)
{
    return SFTPPacket(SSH_FXP_CLOSE).u32(id).str(handle).done();
}

QByteArray SFTPWriteChannel::removePacket(quint32 id, const QByteArray &path)
{
    return SFTPPacket(SSH_FXP_REMOVE).u32(id).str(path).done();
}

QByteArray SFTPWriteChannel::setSizePacket(quint32 id, const QByteArray &handle, quint64 size)
{
    return SFTPPacket(SSH_FXP_FSETSTAT)
        .u32(id)
        .str(handle)
        .u32(SSH_FILEXFER_ATTR_SIZE)
        .u64(size)
        .done();
}

QByteArray SFTPWriteChannel::copyPacket(quint32 id, const QByteArray &from, const QByteArray &to)
{
    // Read length 0: up to the end of `from`.
    return SFTPPacket(SSH_FXP_EXTENDED)
        .u32(id)
        .str(QByteArrayLiteral("copy-data"))
        .str(from)
        .u64(0)
        .u64(0)
        .str(to)
        .u64(0)
        .done();
}

Status SFTPWriteChannel::setSize(const QByteArray &handle, quint64 size, const QByteArray &path)
{
    const quint32 id = nextId();
    return request(setSizePacket(id, handle, size), id, path);
}
