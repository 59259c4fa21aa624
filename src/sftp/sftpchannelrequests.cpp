// The requests of SFTPChannel that uploads and reads share: attributes, open, close,
// remove, rename, size, pipelined writes and batches.
#include "sftp/sftpchannel.h"

#include "sftp/sftpmessages.h"
#include "sftp/sshwatchdog.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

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

bool SFTPChannel::requestAll(QList<Step> &steps, const std::function<void(qsizetype)> &answered)
{
    QByteArray all;
    for (const Step &step : std::as_const(steps))
        all += step.packet;
    if (!send(all, {}))
        return false;
    for (qsizetype answers = 0; answers < steps.size(); ++answers) {
        const Result<Answer> a = readAnswer({});
        if (!a)
            return false;
        const auto it = std::find_if(steps.begin(), steps.end(),
                                     [&](const Step &s) { return !s.answered && s.id == a->id; });
        if (it == steps.end()) {
            malformed({});
            return false;
        }
        m_watchdog.answered();
        it->answered = true;
        it->result = statusOf(*a, it->path);
        if (answered)
            answered(it - steps.begin());
    }
    return true;
}

Result<SFTPAttributes> SFTPChannel::attributesIn(const Answer &answer, const QByteArray &path)
{
    const QByteArray body = answer.bytes();
    SFTPFields f(body);
    const SFTPAttributes attributes = readSFTPAttributes(f);
    if (!f.ok())
        return Result<SFTPAttributes>::failure(malformed(path).error());
    return attributes;
}

Result<std::optional<SFTPAttributes>> SFTPChannel::attributes(const QByteArray &path, bool follow)
{
    using R = Result<std::optional<SFTPAttributes>>;
    const quint32 id = nextId();
    const Result<Answer> a = exchange(
        SFTPPacket(follow ? SSH_FXP_STAT : SSH_FXP_LSTAT).u32(id).str(path).done(), id, path);
    if (!a)
        return R::failure(a.error());
    if (a->type == SSH_FXP_ATTRS) {
        const Result<SFTPAttributes> attributes = attributesIn(*a, path);
        if (!attributes)
            return R::failure(attributes.error());
        return std::optional(*attributes);
    }
    const Result<quint32> code = statusCode(*a, path);
    if (!code)
        return R::failure(code.error());
    if (*code == SSH_FX_NO_SUCH_FILE)
        return std::optional<SFTPAttributes>();
    if (*code == SSH_FX_OK) // no status "OK" answers a stat
        return R::failure(malformed(path).error());
    return R::failure(statusOf(*a, path).error());
}

Result<SFTPAttributes> SFTPChannel::attributesOf(const QByteArray &handle, const QByteArray &path)
{
    using R = Result<SFTPAttributes>;
    const quint32 id = nextId();
    const Result<Answer> a = exchange(SFTPPacket(SSH_FXP_FSTAT).u32(id).str(handle).done(), id,
                                      path);
    if (!a)
        return R::failure(a.error());
    if (a->type == SSH_FXP_ATTRS)
        return attributesIn(*a, path);
    const Status status = statusOf(*a, path);
    return R::failure(status ? malformed(path).error() : status.error());
}

Result<QByteArray> SFTPChannel::openFile(const QByteArray &path, quint32 flags, quint32 mode,
                                         const QByteArray &shownAs)
{
    using R = Result<QByteArray>;
    const QByteArray &name = shownAs.isEmpty() ? path : shownAs;
    const quint32 id = nextId();
    SFTPPacket p(SSH_FXP_OPEN);
    p.u32(id).str(path).u32(flags);
    const Result<Answer> a = exchange(
        withAttributes(p, (flags & SSH_FXF_CREAT) ? std::optional(mode) : std::nullopt).done(), id,
        name);
    if (!a)
        return R::failure(a.error());
    if (a->type != SSH_FXP_HANDLE) {
        // An OK status where a handle belongs is no answer to an open.
        const Status status = statusOf(*a, name);
        return R::failure(status ? malformed(name).error() : status.error());
    }
    const QByteArray body = a->bytes();
    SFTPFields f(body);
    const QByteArray handle = f.string();
    if (!f.ok())
        return R::failure(malformed(name).error());
    return handle;
}

Status SFTPChannel::close(const QByteArray &handle, const QByteArray &path)
{
    const quint32 id = nextId();
    return request(closePacket(id, handle), id, path);
}

Status SFTPChannel::remove(const QByteArray &path)
{
    const quint32 id = nextId();
    return request(removePacket(id, path), id, path);
}

Status SFTPChannel::rename(const QByteArray &from, const QByteArray &to)
{
    const quint32 id = nextId();
    return request(SFTPPacket(SSH_FXP_RENAME).u32(id).str(from).str(to).done(), id, to);
}

Status SFTPChannel::setSize(const QByteArray &handle, quint64 size, const QByteArray &path)
{
    const quint32 id = nextId();
    return request(setSizePacket(id, handle, size), id, path);
}

qint64 SFTPChannel::writeBytesInFlight(double bytesPerSecond, qint64 quickestAnswerNs)
{
    // Writes beyond what covers the delay only queue up in the server, where they cost it
    // CPU time: 256 MiB over loopback to OpenSSH took 1.2 s of the server's CPU time with
    // 1 MiB in flight, 1.6 s with 2 MiB, and longer by as much. A link with a long delay
    // needs many in flight to keep busy.
    const double covering = 2 * bytesPerSecond * double(quickestAnswerNs) / 1e9;
    return qint64(
        std::clamp(covering, double(fewestWriteBytesInFlight), double(mostWriteBytesInFlight)));
}

Result<qint64> SFTPChannel::writeFrom(int fd, qint64 from, const QByteArray &handle,
                                      const QByteArray &path, const std::atomic_bool &cancel,
                                      const std::function<void(qint64)> &bytesDone)
{
    using R = Result<qint64>;
    struct Write {
        quint32 id;
        qint64 length;
        qint64 sentNs;
    };
    std::deque<Write> inFlight;
    const qsizetype head = 4 + 1 + 4 + 4 + handle.size() + 8 + 4;
    // A handle longer than any server makes leaves the requests uneven, not broken.
    const qsizetype dataLength = head < writeRequestBytes / 2 ? writeRequestBytes - head
                                                              : writeRequestBytes / 2;
    // Each request is read once into place, its head right before its data, and sent from
    // there. The data lies at the same place within a page as in the file: the kernel
    // copies from the page cache several times faster into such a place than into one
    // shifted against it.
    const qsizetype page = qsizetype(PageBuffer::alignment);
    const qsizetype lead = (head + page - 1) / page * page;
    std::optional<PageBuffer> block;
    try {
        block.emplace(std::size_t(lead + page + dataLength));
    } catch (const std::bad_alloc &) {
        return R::failure(errnoDescription(ENOMEM));
    }
    QElapsedTimer clock;
    clock.start();
    qint64 quickestAnswerNs = std::numeric_limits<qint64>::max();
    qint64 offset = 0, acknowledged = 0, bytesInFlight = 0, allowed = fewestWriteBytesInFlight;
    bool endSeen = false;
    Status failure;
    while (!inFlight.empty() || (!endSeen && failure.ok())) {
        while (!endSeen && failure.ok() && (inFlight.empty() || bytesInFlight < allowed)) {
            if (cancel || m_watchdog.isAborted()) {
                failure = Status::failure(SFTPMessages::cancelled());
                break;
            }
            char *const data = block->data() + lead + (from + offset) % page;
            char *const packet = data - head;
            const ssize_t n = readAt(fd, data, size_t(dataLength), from + offset);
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
            const Status sent = sendRaw(packet, head + n, path);
            if (!sent)
                return R::failure(sent.error());
            inFlight.push_back({id, n, clock.nsecsElapsed()});
            offset += n;
            bytesInFlight += n;
        }
        if (inFlight.empty())
            break;
        // Every answer is read, also after a failure, so the session stays in step.
        const Result<Answer> a = readAnswer(path);
        if (!a)
            return R::failure(a.error());
        const auto it = std::find_if(inFlight.begin(), inFlight.end(),
                                     [&](const Write &w) { return w.id == a->id; });
        if (it == inFlight.end())
            return R::failure(malformed(path).error());
        m_watchdog.answered();
        const qint64 now = clock.nsecsElapsed();
        quickestAnswerNs = std::min(quickestAnswerNs, now - it->sentNs);
        acknowledged += it->length;
        bytesInFlight -= it->length;
        inFlight.erase(it);
        allowed = writeBytesInFlight(double(acknowledged) * 1e9 / double(std::max<qint64>(now, 1)),
                                     quickestAnswerNs);
        const Status s = statusOf(*a, path);
        if (!s && !m_usable)
            return R::failure(s.error());
        if (!s && failure.ok())
            failure = s;
        if (bytesDone && failure.ok())
            bytesDone(acknowledged);
    }
    if (!failure)
        return R::failure(failure.error());
    return offset;
}

QByteArray SFTPChannel::closePacket(quint32 id, const QByteArray &handle)
{
    return SFTPPacket(SSH_FXP_CLOSE).u32(id).str(handle).done();
}

QByteArray SFTPChannel::removePacket(quint32 id, const QByteArray &path)
{
    return SFTPPacket(SSH_FXP_REMOVE).u32(id).str(path).done();
}

QByteArray SFTPChannel::setSizePacket(quint32 id, const QByteArray &handle, quint64 size)
{
    return SFTPPacket(SSH_FXP_FSETSTAT)
        .u32(id)
        .str(handle)
        .u32(SSH_FILEXFER_ATTR_SIZE)
        .u64(size)
        .done();
}

QByteArray SFTPChannel::copyPacket(quint32 id, const QByteArray &from, const QByteArray &to)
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
