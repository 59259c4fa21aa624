// Requests of SFTPClient's own on the library's SFTP channel. Where libssh falls short
// (names cut at a NUL; a read answered short moves the handle's offset back, and answers
// after the end of a file stay queued for the life of the session), the client frames
// the packets and reads every answer itself, up to the last one it asked for, so the
// library's next read starts on a packet again. An answer that cannot be read ends the
// connection: nothing after it on the channel could be trusted.
#include "sftp/sftpclient.h"

#include "sftp/sftpmessages.h"
#include "sftp/sftppacket.h"

#include <QtEndian>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <new>

namespace {

constexpr quint32 pageSize = PageBuffer::alignment;
// What comes before a DATA answer's bytes: type, request id, length.
constexpr quint32 dataHead = 1 + 4 + 4;

} // namespace

char *SFTPClient::answerBuffer()
{
    // A DATA answer's bytes are made to start on a page, where the kernel copies them to
    // the file several times faster than from anywhere else.
    if (!m_answerBuffer) {
        try {
            m_answerBuffer = std::make_unique<PageBuffer>(pageSize + maxAnswer);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    return m_answerBuffer->data();
}

Status SFTPClient::lostConnection(const QByteArray &path)
{
    QString why = sshError();
    if (why.isEmpty())
        why = SFTPMessages::statusText(SSH_FX_CONNECTION_LOST);
    return fail(ErrorKind::other, itemError(QString::fromUtf8(path), why));
}

Status SFTPClient::malformed(const QByteArray &path)
{
    m_watchdog->breakOff(SSHWatchdog::Trip::malformed);
    return fail(ErrorKind::other,
                itemError(QString::fromUtf8(path), SFTPMessages::malformedAnswer()));
}

Status SFTPClient::sendRequest(const QByteArray &packet, const QByteArray &path)
{
    if (ssh_channel_write(m_sftp->channel, packet.constData(), quint32(packet.size()))
        != int(packet.size()))
        return lostConnection(path);
    return {};
}

Result<SFTPClient::Answer> SFTPClient::readAnswer(const QByteArray &path)
{
    using R = Result<Answer>;
    char *buffer = answerBuffer();
    if (!buffer)
        return R::failure(fail(ErrorKind::other, errnoDescription(ENOMEM)).error());
    char *at = buffer + pageSize - dataHead;
    quint32 length = 0;
    const auto arrived = [this](quint32 n) { m_watchdog->answerBytes(n); };
    switch (readSFTPPacket(m_sftp->channel, at, length, 1 + 4, maxAnswer, arrived)) {
    case SFTPRead::failed:
        return R::failure(lostConnection(path).error());
    case SFTPRead::malformed:
        return R::failure(malformed(path).error());
    case SFTPRead::ok:
        break;
    }
    Answer a;
    a.type = quint8(at[0]);
    a.id = qFromBigEndian<quint32>(at + 1);
    a.body = at + 1 + 4;
    a.size = length - 1 - 4;
    return a;
}

Result<SFTPClient::Answer> SFTPClient::answerTo(quint32 id, const QByteArray &path)
{
    Result<Answer> a = readAnswer(path);
    if (a && a->id != id)
        return Result<Answer>::failure(malformed(path).error());
    if (a)
        m_watchdog->answered();
    return a;
}

Result<quint32> SFTPClient::statusCode(const Answer &answer, const QByteArray &path)
{
    const QByteArray body = QByteArray::fromRawData(answer.body, answer.size);
    SFTPFields f(body);
    const quint32 code = f.u32();
    if (!f.ok())
        return Result<quint32>::failure(malformed(path).error());
    return code;
}

Result<quint32> SFTPClient::readLength(const QByteArray &path)
{
    using R = Result<quint32>;
    if (m_readLength)
        return *m_readLength;
    quint32 length = readSize;
    // A server that says how much one read may ask for answers longer reads short, or
    // refuses them; one that says nothing is asked for what every server takes.
    if (sftp_extension_supported(m_sftp, "limits@openssh.com", "1") == 1) {
        const quint32 id = nextRequestId();
        const Status sent = sendRequest(SFTPPacket(SSH_FXP_EXTENDED)
                                            .u32(id)
                                            .str(QByteArrayLiteral("limits@openssh.com"))
                                            .done(),
                                        path);
        if (!sent)
            return R::failure(sent.error());
        const Result<Answer> a = answerTo(id, path);
        if (!a)
            return R::failure(a.error());
        if (a->type == SSH_FXP_EXTENDED_REPLY) {
            const QByteArray body = QByteArray::fromRawData(a->body, a->size);
            SFTPFields f(body);
            f.u64(); // the longest packet
            const quint64 maxRead = f.u64(); // 0: no limit
            if (!f.ok())
                return R::failure(malformed(path).error());
            length = maxRead > 0 ? quint32(std::min<quint64>(maxRead, largestRead)) : largestRead;
        } else if (a->type != SSH_FXP_STATUS || !statusCode(*a, path)) {
            return R::failure(malformed(path).error());
        }
    }
    m_readLength = length;
    return length;
}

Result<QByteArray> SFTPClient::openForReading(const QByteArray &path)
{
    using R = Result<QByteArray>;
    const quint32 id = nextRequestId();
    const Status sent = sendRequest(
        SFTPPacket(SSH_FXP_OPEN).u32(id).str(path).u32(SSH_FXF_READ).u32(0).done(), path);
    if (!sent)
        return R::failure(sent.error());
    const Result<Answer> a = answerTo(id, path);
    if (!a)
        return R::failure(a.error());
    if (a->type == SSH_FXP_STATUS) {
        const Result<quint32> code = statusCode(*a, path);
        if (!code)
            return R::failure(code.error());
        // An OK status where a handle belongs is no answer to an open.
        if (*code == SSH_FX_OK)
            return R::failure(malformed(path).error());
        return R::failure(sftpStatusFailure(path, int(*code)).error());
    }
    const QByteArray body = QByteArray::fromRawData(a->body, a->size);
    SFTPFields f(body);
    const QByteArray handle = f.string();
    if (a->type != SSH_FXP_HANDLE || !f.ok())
        return R::failure(malformed(path).error());
    return QByteArray(handle.constData(), handle.size()); // a copy of its own
}

Result<std::optional<quint64>> SFTPClient::sizeOf(const QByteArray &handle, const QByteArray &path)
{
    using R = Result<std::optional<quint64>>;
    const quint32 id = nextRequestId();
    const Status sent = sendRequest(SFTPPacket(SSH_FXP_FSTAT).u32(id).str(handle).done(), path);
    if (!sent)
        return R::failure(sent.error());
    const Result<Answer> a = answerTo(id, path);
    if (!a)
        return R::failure(a.error());
    if (a->type == SSH_FXP_STATUS) {
        // A server that cannot say: the file is read up to its end of file.
        const Result<quint32> code = statusCode(*a, path);
        if (!code)
            return R::failure(code.error());
        return std::optional<quint64>();
    }
    const QByteArray body = QByteArray::fromRawData(a->body, a->size);
    SFTPFields f(body);
    const SFTPAttributes attributes = readSFTPAttributes(f);
    if (a->type != SSH_FXP_ATTRS || !f.ok())
        return R::failure(malformed(path).error());
    return attributes.hasSize ? std::optional(attributes.size) : std::nullopt;
}

Status SFTPClient::closeHandle(const QByteArray &handle, const QByteArray &path)
{
    const quint32 id = nextRequestId();
    const Status sent = sendRequest(SFTPPacket(SSH_FXP_CLOSE).u32(id).str(handle).done(), path);
    if (!sent)
        return sent;
    const Result<Answer> a = answerTo(id, path);
    if (!a)
        return Status::failure(a.error());
    if (a->type != SSH_FXP_STATUS)
        return malformed(path);
    const Result<quint32> code = statusCode(*a, path);
    if (!code)
        return Status::failure(code.error());
    return *code == SSH_FX_OK ? Status() : sftpStatusFailure(path, int(*code));
}
