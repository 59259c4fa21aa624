// The transport of SFTPChannel: packets out, answers in, and what a broken answer means.
#include "sftp/sftpchannel.h"

#include "sftp/sftpmessages.h"
#include "sftp/sshwatchdog.h"

#include <QtEndian>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <new>

namespace {

// Carries SFTP packets over one libssh channel. start() opens the channel and agrees on the
// protocol version, while adopt() takes one that is already there; after that a request goes out
// through send() and its answer comes back through readAnswer(), which answerTo() matches to the
// request's id. Answers are read into one shared buffer, so an Answer's body holds only until the
// next read. A transport failure or a malformed answer clears m_usable, after which sends and
// reads fail without touching the channel.
constexpr quint32 pageSize = PageBuffer::alignment;
// What comes before a DATA answer's bytes: type, request id, length.
constexpr quint32 dataHead = 1 + 4 + 4;
// The least an answer holds: its type and its id.
constexpr quint32 leastAnswer = 1 + 4;

// The texts a server sends with a status when it has nothing to add to the code.
bool saysOnlyTheCode(const QByteArray &text)
{
    // Compared whole, after trimming and lowercasing: "Failure " counts as plain, "Failure: disk
    // full" does not and is shown to the user.
    static const QByteArrayList plain{
        "success",     "end of file",   "no such file",    "permission denied",     "failure",
        "bad message", "no connection", "connection lost", "operation unsupported", "unknown error",
        "unknown"};
    return plain.contains(text.trimmed().toLower());
}

QString aboutPath(const QByteArray &path, const QString &text)
{
    return path.isEmpty() ? text : itemError(QString::fromUtf8(path), text);
}

} // namespace

// A tripped watchdog is asked first, since its reason says why the connection ended; libssh's own
// text serves only when nothing tripped. A null session is allowed and reads as not connected.
QString sshConnectionError(ssh_session_struct *session, const SSHWatchdog &watchdog)
{
    switch (watchdog.tripped()) {
    case SSHWatchdog::Trip::stalled:
        return SFTPMessages::stalled(watchdog.stallLimit());
    case SSHWatchdog::Trip::tooSlow:
        return SFTPMessages::tooSlow(watchdog.stallLimit(), watchdog.missedFloor());
    case SSHWatchdog::Trip::cancelled:
        return SFTPMessages::cancelled();
    case SSHWatchdog::Trip::malformed:
        return SFTPMessages::malformedAnswer();
    case SSHWatchdog::Trip::none:
        break;
    }
    return session ? QString::fromUtf8(ssh_get_error(session)) : SFTPMessages::notConnected();
}

SFTPChannel::SFTPChannel(ssh_session_struct *session, SSHWatchdog &watchdog)
    : m_session(session), m_watchdog(watchdog)
{
}

SFTPChannel::~SFTPChannel()
{
    if (m_channel && m_ownsChannel)
        ssh_channel_free(m_channel);
}

// The channel stays the caller's: the destructor does not free it. Null leaves this object
// unusable, so the next send or read fails through lost().
void SFTPChannel::adopt(ssh_channel_struct *channel)
{
    m_channel = channel;
    m_ownsChannel = false;
    m_usable = channel != nullptr;
}

Status SFTPChannel::start()
{
    m_channel = ssh_channel_new(m_session);
    // Set before the checks below, so that a channel whose opening or subsystem request fails is
    // still freed by the destructor.
    m_ownsChannel = true;
    if (!m_channel || ssh_channel_open_session(m_channel) != SSH_OK
        || ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK)
        return Status::failure(QString::fromUtf8(ssh_get_error(m_session)));
    m_usable = true;
    const Status sent = send(SFTPPacket(SSH_FXP_INIT).u32(3).done(), {});
    if (!sent)
        return sent;
    // The version answer has no id: its place holds the version number.
    const Result<Answer> version = readAnswer({});
    if (!version)
        return Status::failure(version.error());
    // readAnswer() puts the four bytes after the type into id, so a server that agrees on version
    // 3 shows up here as id 3.
    if (version->type != SSH_FXP_VERSION || version->id != 3)
        return malformed({});
    const QByteArray extensions = version->bytes();
    SFTPFields f(extensions);
    // Extensions come as pairs of strings, name then value; the value is skipped to keep the
    // reading in step with the next name.
    while (!f.atEnd() && f.ok()) {
        const QByteArray name = f.string();
        f.skipString();
        if (name == "copy-data")
            m_copyData = true;
    }
    return {};
}

Status SFTPChannel::send(const QByteArray &packet, const QByteArray &path)
{
    return sendRaw(packet.constData(), packet.size(), path);
}

Status SFTPChannel::sendRaw(const char *data, qint64 size, const QByteArray &path)
{
    // A short write counts as a lost connection too: the server would take the start of the next
    // packet for the rest of this one.
    if (!m_usable || ssh_channel_write(m_channel, data, quint32(size)) != int(size))
        return lost(path);
    return {};
}

// Ends the use of the channel, because after an answer that makes no sense the start of the next
// one can't be relied on. m_malformed makes later calls to lost() repeat this cause instead of a
// libssh error.
Status SFTPChannel::malformed(const QByteArray &path)
{
    m_malformed = true;
    m_usable = false;
    m_watchdog.breakOff(SSHWatchdog::Trip::malformed);
    return Status::failure(aboutPath(path, SFTPMessages::malformedAnswer()));
}

Status SFTPChannel::lost(const QByteArray &path)
{
    m_usable = false;
    QString why = m_malformed ? SFTPMessages::malformedAnswer()
                              : sshConnectionError(m_session, m_watchdog);
    // libssh may have no error text to give; the message must still say something.
    if (why.isEmpty())
        why = SFTPMessages::statusText(SSH_FX_CONNECTION_LOST);
    return Status::failure(aboutPath(path, why));
}

char *SFTPChannel::answerBuffer(quint32 maxLength)
{
    // A DATA answer's bytes are made to start on a page, where the kernel copies them to
    // the file several times faster than from anywhere else.
    const std::size_t needed = std::size_t(pageSize) + maxLength;
    if (!m_buffer || m_buffer->size() < needed) {
        try {
            m_buffer = std::make_unique<PageBuffer>(needed);
        } catch (const std::bad_alloc &) {
            m_buffer.reset();
            return nullptr;
        }
    }
    // The packet is stored without its length prefix, so a DATA answer has 9 bytes before its
    // payload. With a page of 4096 the type lands at offset 4087 and the payload at 4096. The
    // extra page in the buffer's size leaves room for maxLength bytes from here.
    return m_buffer->data() + pageSize - dataHead;
}

// Loops because a read may return less than asked: for 10 bytes arriving as 4 and 6, it goes round
// twice. False means an error, or a channel closed before the last byte.
bool SFTPChannel::readExactly(char *data, quint32 length)
{
    while (length > 0) {
        const int n = ssh_channel_read(m_channel, data, length, 0);
        if (n < 0)
            return false;
        if (n == 0) {
            // The library's own time-out came with nothing: a stalled server is ended by
            // the watchdog, which makes the next read fail.
            if (ssh_channel_is_eof(m_channel) || !ssh_channel_is_open(m_channel))
                return false;
            continue;
        }
        data += n;
        length -= quint32(n);
        // Reported piece by piece, so the watchdog sees a large answer arriving before it is
        // complete.
        m_watchdog.answerBytes(quint32(n));
    }
    return true;
}

SFTPChannel::Read SFTPChannel::readPacket(char *into, quint32 &length, quint32 maxLength)
{
    char head[4];
    if (!readExactly(head, 4))
        return Read::failed;
    length = qFromBigEndian<quint32>(head);
    // Checked before the body is read: the length comes from the server, and a larger one would
    // run past the buffer. Below 5 there would be no room for type and id.
    if (length < leastAnswer || length > maxLength)
        return Read::malformed;
    return readExactly(into, length) ? Read::ok : Read::failed;
}

Result<SFTPChannel::Answer> SFTPChannel::readAnswer(const QByteArray &path, quint32 maxLength)
{
    using R = Result<Answer>;
    if (!m_usable)
        return R::failure(lost(path).error());
    char *at = answerBuffer(maxLength);
    if (!at)
        return R::failure(aboutPath(path, errnoDescription(ENOMEM)));
    quint32 length = 0;
    switch (readPacket(at, length, maxLength)) {
    case Read::failed:
        return R::failure(lost(path).error());
    case Read::malformed:
        return R::failure(malformed(path).error());
    case Read::ok:
        break;
    }
    Answer a;
    a.type = quint8(at[0]);
    a.id = qFromBigEndian<quint32>(at + 1);
    a.body = at + leastAnswer;
    a.size = length - leastAnswer;
    return a;
}

// Answers must be collected in the order their requests were sent: an id other than the expected
// one is not set aside for later but ends the channel as malformed. The watchdog hears of an
// answer only once its id matches, and only if countsAsProgress is set.
Result<SFTPChannel::Answer> SFTPChannel::answerTo(quint32 id, const QByteArray &path,
                                                  quint32 maxLength, bool countsAsProgress)
{
    Result<Answer> a = readAnswer(path, maxLength);
    if (a && a->id != id)
        return Result<Answer>::failure(malformed(path).error());
    if (a && countsAsProgress)
        m_watchdog.answered();
    return a;
}

// Gives the bare code without judging it, so a caller can tell one code from another. An answer of
// any other type is malformed here and makes the channel unusable.
Result<quint32> SFTPChannel::statusCode(const Answer &answer, const QByteArray &path)
{
    const QByteArray body = answer.bytes();
    SFTPFields f(body);
    const quint32 code = f.u32();
    if (answer.type != SSH_FXP_STATUS || !f.ok())
        return Result<quint32>::failure(malformed(path).error());
    return code;
}

Status SFTPChannel::statusOf(const Answer &answer, const QByteArray &path)
{
    // A status without its code is no answer at all, least of all a success.
    const Result<quint32> code = statusCode(answer, path);
    if (!code)
        return Status::failure(code.error());
    if (*code == SSH_FX_OK)
        return {};
    const QString verdict = itemError(QString::fromUtf8(path),
                                      SFTPMessages::statusText(int(*code)));
    const QByteArray body = answer.bytes();
    SFTPFields f(body);
    f.u32();
    QByteArray words = f.string();
    // A missing or unreadable text is no failure of the protocol here; the code alone gives the
    // verdict.
    if (!f.ok() || words.trimmed().isEmpty() || saysOnlyTheCode(words))
        return Status::failure(verdict);
    // Shown in one line, and not at any length a server likes.
    words.truncate(300);
    QString text = QString::fromUtf8(words);
    // Line breaks and tabs are control characters too, so "disk\nfull" becomes "disk full".
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return Status::failure(verdict + QStringLiteral(" (") + text.trimmed() + QLatin1Char(')'));
}

Result<SFTPChannel::Answer> SFTPChannel::exchange(const QByteArray &packet, quint32 id,
                                                  const QByteArray &path)
{
    const Status sent = send(packet, path);
    if (!sent)
        return Result<Answer>::failure(sent.error());
    return answerTo(id, path);
}

// For requests answered by a bare status; one that is answered with data or a handle needs
// exchange(), as statusOf() would take such an answer for malformed.
Status SFTPChannel::request(const QByteArray &packet, quint32 id, const QByteArray &path)
{
    const Result<Answer> a = exchange(packet, id, path);
    if (!a)
        return Status::failure(a.error());
    return statusOf(*a, path);
}
