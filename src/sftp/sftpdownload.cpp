// Whole-file reads of SFTPClient: many reads in flight on the library's SFTP channel, each
// naming its own offset; a short answer's remainder is asked for at once, and every
// answer is collected by its id before the handle is closed. Where libssh falls short (a
// read answered short moves the handle's offset back, and answers after the end of a
// file stay queued for the life of the session), the client speaks on the channel itself
// (SFTPChannel), up to the last answer it asked for, so the library's next read starts
// on a packet again.
#include "sftp/sftpclient.h"

#include "sftp/sftpchannel.h"
#include "sftp/sftpmessages.h"
#include "sftp/sftppacket.h"

#include <QtEndian>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <optional>
#include <unistd.h>

namespace {

struct Read {
    quint32 id;
    qint64 offset;
    quint32 length;
};

// Reads after a short answer ask for no more than it brought, but never for less.
constexpr quint32 leastReadLength = 8 * 1024;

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

Result<quint32> SFTPClient::readLength(const QByteArray &path)
{
    using R = Result<quint32>;
    if (m_readLength)
        return *m_readLength;
    quint32 length = readSize;
    // A server that says how much one read may ask for answers longer reads short, or
    // refuses them; one that says nothing is asked for what every server takes.
    if (sftp_extension_supported(m_sftp, "limits@openssh.com", "1") == 1) {
        const quint32 id = m_requests->nextId();
        const Result<SFTPChannel::Answer> a = m_requests->exchange(SFTPPacket(SSH_FXP_EXTENDED)
                                                                       .u32(id)
                                                                       .str(QByteArrayLiteral(
                                                                           "limits@openssh.com"))
                                                                       .done(),
                                                                   id, path);
        if (!a)
            return R::failure(a.error());
        if (a->type == SSH_FXP_EXTENDED_REPLY) {
            const QByteArray body = a->bytes();
            SFTPFields f(body);
            f.u64(); // the longest packet
            const quint64 maxRead = f.u64(); // 0: no limit
            if (!f.ok())
                return R::failure(m_requests->malformed(path).error());
            length = maxRead > 0 ? quint32(std::min<quint64>(maxRead, largestRead)) : largestRead;
        } else {
            const Result<quint32> code = m_requests->statusCode(*a, path);
            if (!code)
                return R::failure(code.error());
        }
    }
    m_readLength = length;
    return length;
}

Result<std::optional<quint64>> SFTPClient::sizeOf(const QByteArray &handle, const QByteArray &path)
{
    using R = Result<std::optional<quint64>>;
    const quint32 id = m_requests->nextId();
    const Result<SFTPChannel::Answer> a =
        m_requests->exchange(SFTPPacket(SSH_FXP_FSTAT).u32(id).str(handle).done(), id, path);
    if (!a)
        return R::failure(a.error());
    if (a->type != SSH_FXP_ATTRS) {
        // A server that cannot say: the file is read up to its end of file.
        const Result<quint32> code = m_requests->statusCode(*a, path);
        if (!code)
            return R::failure(code.error());
        return std::optional<quint64>();
    }
    const Result<SFTPAttributes> attributes = m_requests->attributesIn(*a, path);
    if (!attributes)
        return R::failure(attributes.error());
    return attributes->hasSize ? std::optional(attributes->size) : std::nullopt;
}

Result<qint64> SFTPClient::readWhole(const QByteArray &path, const std::atomic_bool &cancel,
                                     const Sink &sink, const std::function<void(qint64)> &bytesDone)
{
    using R = Result<qint64>;
    if (!m_sftp)
        return R::failure(fail(ErrorKind::other, SFTPMessages::notConnected()).error());
    if (path.contains('\0'))
        return R::failure(fail(ErrorKind::other, SFTPMessages::unsafeRemoteName(path)).error());
    // Progress is the bytes of answers as they arrive, so that a slow link is not taken
    // for a stalled one, but only at a floor of pace: a server that sends a byte at a time
    // (whole answers of one byte, or one answer slowly) ends like one that stopped, and
    // keep-alive messages do not hold the call beyond the stall limit. A cancel ends even
    // a read that is waiting for its answer.
    const Watch watch(*this, &cancel,
                      {.byAnswers = true,
                       .byAnswerBytes = true,
                       .minBytesPerSecond = downloadFloorBytesPerSecond});
    const auto failed = [this](const QString &error) {
        return R::failure(fail(ErrorKind::other, error).error());
    };
    const Result<quint32> length = readLength(path);
    if (!length)
        return failed(length.error());
    const Result<QByteArray> handle = m_requests->openFile(path, SSH_FXF_READ, 0);
    if (!handle)
        return failed(handle.error());
    const Result<std::optional<quint64>> size = sizeOf(*handle, path);
    if (!size)
        return failed(size.error());
    bool inStep = true;
    const R read = readOpenFile(*handle, *size, *length, path, cancel, sink, bytesDone, inStep);
    if (!read)
        m_lastErrorKind = ErrorKind::other;
    if (!inStep)
        return read;
    const Status closed = m_requests->close(*handle, path);
    if (!read || !closed)
        return read ? failed(closed.error()) : read;
    return read;
}

Result<qint64> SFTPClient::readOpenFile(const QByteArray &handle, std::optional<quint64> size,
                                        quint32 length, const QByteArray &path,
                                        const std::atomic_bool &cancel, const Sink &sink,
                                        const std::function<void(qint64)> &bytesDone, bool &inStep)
{
    using R = Result<qint64>;
    auto broken = [&](const QString &error) {
        inStep = false;
        return R::failure(error);
    };
    // A file of known size is read up to that size and no further, and is complete only
    // when every byte up to it came. One that reports none, or 0 (as files made up by the
    // server's kernel do), is read up to the server's end of file, with one read in
    // flight at first and one more after each full answer.
    const bool bounded = size && *size > 0;
    const qint64 total = bounded ? qint64(
                             std::min<quint64>(*size, quint64(std::numeric_limits<qint64>::max())))
                                 : 0;
    // As many reads as keep bytesInFlight asked for; fewer at first when the end is not
    // known, more when the reads get shorter.
    auto fullWindow = [&] {
        return int(std::clamp<qint64>(bytesInFlight / length, 1, mostReadsInFlight));
    };
    int window = bounded ? fullWindow() : 1;
    std::deque<Read> inFlight;
    qint64 next = 0, done = 0, endOfFile = -1;
    // After the first failure no more reads are sent, and the answers still due are read
    // and dropped, so the channel stays in step for the close and what comes after.
    Status failure;
    auto ask = [&](qint64 offset, quint32 n) {
        const quint32 id = m_requests->nextId();
        const Status sent = m_requests->send(
            SFTPPacket(SSH_FXP_READ).u32(id).str(handle).u64(quint64(offset)).u32(n).done(), path);
        if (sent)
            inFlight.push_back({id, offset, n});
        return sent;
    };
    for (;;) {
        while (failure.ok() && !cancel && int(inFlight.size()) < window && endOfFile < 0
               && (!bounded || next < total)) {
            const quint32 n = bounded ? quint32(std::min<qint64>(length, total - next)) : length;
            const Status sent = ask(next, n);
            if (!sent)
                return broken(sent.error());
            next += n;
        }
        if (cancel && failure.ok())
            failure = fail(ErrorKind::other, SFTPMessages::cancelled());
        if (inFlight.empty())
            break;
        const Result<SFTPChannel::Answer> a = m_requests->readAnswer(path);
        if (!a)
            return broken(cancel ? SFTPMessages::cancelled() : a.error());
        const auto it = std::find_if(inFlight.begin(), inFlight.end(),
                                     [&](const Read &r) { return r.id == a->id; });
        if (it == inFlight.end())
            return broken(m_requests->malformed(path).error());
        const Read r = *it;
        inFlight.erase(it);
        if (a->type == SSH_FXP_DATA) {
            const quint32 n = a->size >= 4 ? qFromBigEndian<quint32>(a->body) : 0;
            // Nothing, more than asked for, or bytes after the data answer no read.
            if (a->size < 4 || n == 0 || n != a->size - 4 || n > r.length)
                return broken(m_requests->malformed(path).error());
            // Its bytes were progress as they came, at the floor's pace; counted again as
            // an answer, one-byte answers would hold the download for good.
            if (!failure.ok())
                continue;
            const QString written = sink(r.offset, a->body + 4, n);
            if (!written.isEmpty()) {
                failure = fail(ErrorKind::other, written);
                continue;
            }
            done += n;
            if (bytesDone)
                bytesDone(done);
            if (n < r.length) {
                // The rest of this read at once, at its own offset.
                const Status sent = ask(r.offset + n, r.length - n);
                if (!sent)
                    return broken(sent.error());
                if (n < length && length > leastReadLength) {
                    length = std::max(n, leastReadLength);
                    if (bounded)
                        window = fullWindow();
                }
            } else if (window < fullWindow()) {
                ++window;
            }
        } else if (a->type == SSH_FXP_STATUS) {
            const Result<quint32> code = m_requests->statusCode(*a, path);
            if (!code)
                return broken(code.error());
            m_watchdog->answered();
            if (!failure.ok())
                continue;
            // Reads below an end of file still count: the first one says where it is.
            if (*code != SSH_FX_EOF)
                failure = sftpStatusFailure(path, int(*code));
            else
                endOfFile = endOfFile < 0 ? r.offset : std::min(endOfFile, r.offset);
        } else {
            return broken(m_requests->malformed(path).error());
        }
    }
    if (!failure)
        return R::failure(failure.error());
    if (bounded && endOfFile >= 0)
        return R::failure(
            fail(ErrorKind::other,
                 itemError(QString::fromUtf8(path), SFTPMessages::endedEarly(endOfFile, total)))
                .error());
    // Every read up to the end was answered in full: each short answer was followed by a
    // read of its remainder, and every answer was collected.
    return bounded ? total : endOfFile;
}

Status SFTPClient::download(const QByteArray &remotePath, int fd, const std::atomic_bool &cancel,
                            const std::function<void(qint64)> &bytesDone)
{
    qint64 extent = 0;
    const Result<qint64> end = readWhole(
        remotePath, cancel,
        [&](qint64 offset, const char *data, qint64 length) {
            if (!writeAll(fd, data, length, offset))
                return errnoDescription(errno);
            extent = std::max(extent, offset + length);
            return QString();
        },
        bytesDone);
    if (!end)
        return Status::failure(end.error());
    // Bytes that came after the server's end of file are not the file's.
    if (extent > *end && ::ftruncate(fd, *end) != 0)
        return fail(ErrorKind::other, errnoDescription(errno));
    return {};
}

Result<QByteArray> SFTPClient::readFile(const QByteArray &path, qint64 limit)
{
    QByteArray bytes;
    const std::atomic_bool cancel{false};
    const Result<qint64> end = readWhole(path, cancel,
                                         [&](qint64 offset, const char *data, qint64 length) {
                                             if (offset + length > limit)
                                                 return SFTPMessages::fileTooLarge(limit);
                                             if (bytes.size() < offset + length)
                                                 bytes.resize(offset + length);
                                             std::copy_n(data, length, bytes.data() + offset);
                                             return QString();
                                         },
                                         {});
    if (!end)
        return Result<QByteArray>::failure(end.error());
    bytes.truncate(*end);
    return bytes;
}
