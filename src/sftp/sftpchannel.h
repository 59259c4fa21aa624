#pragma once

#include "platform/pagebuffer.h"
#include "platform/result.h"
#include "sftp/sftppacket.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct ssh_session_struct;
struct ssh_channel_struct;
class SSHWatchdog;

// One SFTP session on an SSH channel, spoken by us: requests framed with SFTPPacket, every
// answer read whole into one page-aligned buffer, where a DATA answer's bytes start on a
// page. An answer that cannot be read, or whose id answers no request asked, ends the
// whole connection through its watchdog: nothing after it on the channel can be read in
// step, and the server is not one to go on with. Blocking; used only from the
// connection's worker thread, like SFTPClient, which has one on the library's own SFTP
// session and one of its own for uploads (many writes in flight, and the server's
// "copy-data" extension, which copies between two open files on the server).
class SFTPChannel
{
public:
    // An answer as read; body and size stay valid until the next read.
    struct Answer {
        quint8 type = 0;
        quint32 id = 0; // the version, in the answer to the session's start
        const char *body = nullptr; // after the id; a DATA answer's bytes start on a page
        quint32 size = 0;
        QByteArray bytes() const { return QByteArray::fromRawData(body, qsizetype(size)); }
    };
    // One request of a batch and what came of it.
    struct Step {
        QByteArray packet;
        quint32 id = 0;
        QByteArray path; // named in its error
        Status result = Status::failure({}); // until its answer comes
        bool answered = false;
    };

    SFTPChannel(ssh_session_struct *session, SSHWatchdog &watchdog);
    ~SFTPChannel();
    SFTPChannel(const SFTPChannel &) = delete;
    SFTPChannel &operator=(const SFTPChannel &) = delete;

    // Speaks on the channel of an SFTP session the library started and keeps.
    void adopt(ssh_channel_struct *channel);
    // Opens a channel of its own and starts an SFTP session (version 3) on it.
    Status start();
    // False once the channel has failed: it is then out of step and must be dropped.
    bool isUsable() const { return m_usable; }
    bool supportsCopyData() const { return m_copyData; }
    quint32 nextId() { return m_nextId++; }
    // Where the first request id is counted from.
    void setFirstId(quint32 id) { m_nextId = id; }

    // The packet's errors name path (none when empty).
    Status send(const QByteArray &packet, const QByteArray &path);
    Status sendRaw(const char *data, qint64 size, const QByteArray &path);
    // The next answer, whichever request it answers; one longer than maxLength is broken.
    Result<Answer> readAnswer(const QByteArray &path, quint32 maxLength = maxAnswer);
    // The answer to the one request id; any other id ends the connection. Unless
    // countsAsProgress is false, the answer is progress for a call watched by its answers.
    Result<Answer> answerTo(quint32 id, const QByteArray &path, quint32 maxLength = maxAnswer,
                            bool countsAsProgress = true);
    // A STATUS answer's code; one without it ends the connection.
    Result<quint32> statusCode(const Answer &answer, const QByteArray &path);
    // The verdict of an answer where a STATUS belongs: ok, or the failure about path with
    // the server's own words where it sends any. Any other answer ends the connection.
    Status statusOf(const Answer &answer, const QByteArray &path);
    // Sends one request and reads its answer.
    Result<Answer> exchange(const QByteArray &packet, quint32 id, const QByteArray &path);
    // Sends one request and reads its answer, a status.
    Status request(const QByteArray &packet, quint32 id, const QByteArray &path);
    // Ends the connection after an answer that cannot be read.
    Status malformed(const QByteArray &path);
    // The channel or its connection failed: why, about path.
    Status lost(const QByteArray &path);

    // The path's attributes (following a final symbolic link when follow is set); empty
    // when there is no such file.
    Result<std::optional<SFTPAttributes>> attributes(const QByteArray &path, bool follow);
    Result<SFTPAttributes> attributesOf(const QByteArray &handle, const QByteArray &path);
    // The attribute block of an ATTRS answer; a broken one ends the connection.
    Result<SFTPAttributes> attributesIn(const Answer &answer, const QByteArray &path);
    // flags: the SSH_FXF_* open flags; mode only matters when the file is created. An
    // error names shownAs when given, else path.
    Result<QByteArray> openFile(const QByteArray &path, quint32 flags, quint32 mode,
                                const QByteArray &shownAs = {});
    Status close(const QByteArray &handle, const QByteArray &path);
    Status remove(const QByteArray &path);
    Status rename(const QByteArray &from, const QByteArray &to);
    Status setSize(const QByteArray &handle, quint64 size, const QByteArray &path);
    // Sends fd from its offset `from` to the end into the file from offset 0 and returns
    // the count; several writes are in flight at once. cancel, and an abort of the
    // connection, are looked at between writes.
    Result<qint64> writeFrom(int fd, qint64 from, const QByteArray &handle, const QByteArray &path,
                             const std::atomic_bool &cancel,
                             const std::function<void(qint64)> &bytesDone);

    // The packets of a batch; each gets its own id.
    static QByteArray closePacket(quint32 id, const QByteArray &handle);
    static QByteArray removePacket(quint32 id, const QByteArray &path);
    static QByteArray setSizePacket(quint32 id, const QByteArray &handle, quint64 size);
    // Copies all of `from` over the start of `to`, on the server.
    static QByteArray copyPacket(quint32 id, const QByteArray &from, const QByteArray &to);
    // Sends the requests in one write, so that a server that takes them in order carries
    // out all of them even if the connection ends meanwhile, then reads one answer per
    // request. False when the channel failed before every answer came, an answer whose
    // id fits no request unanswered included. answered(i) follows each answer.
    bool requestAll(QList<Step> &steps, const std::function<void(qsizetype)> &answered = {});

    // OpenSSH's bound on any SFTP message: the longest answer read but a listing's.
    static constexpr quint32 maxAnswer = 256 * 1024;
    // A write request as sent, head and data: two whole channel packets of the usual
    // 32 KiB, so that none goes nearly empty (each packet costs the server as much work as
    // its bytes, whatever their number). Far below any server's message limit.
    static constexpr qint64 writeRequestBytes = 64 * 1024;
    // The bytes of writes in flight: what covers the link's delay at the rate the server
    // acknowledges them, within these bounds (see writeBytesInFlight).
    static constexpr qint64 fewestWriteBytesInFlight = 1024 * 1024;
    static constexpr qint64 mostWriteBytesInFlight = 4 * 1024 * 1024;
    // Twice the bytes the server acknowledges in the quickest answer seen.
    static qint64 writeBytesInFlight(double bytesPerSecond, qint64 quickestAnswerNs);

private:
    enum class Read { ok, failed, malformed };
    Read readPacket(char *into, quint32 &length, quint32 maxLength);
    bool readExactly(char *data, quint32 length);
    // Room for an answer of maxLength whose DATA bytes start on a page; null without memory.
    char *answerBuffer(quint32 maxLength);

    ssh_session_struct *m_session;
    SSHWatchdog &m_watchdog;
    ssh_channel_struct *m_channel = nullptr;
    bool m_ownsChannel = false;
    std::unique_ptr<PageBuffer> m_buffer; // made by the first read, grown for longer bounds
    bool m_malformed = false;
    bool m_usable = false;
    bool m_copyData = false;
    quint32 m_nextId = 1;
};

// Why the connection's last call failed: the watchdog's reason where it cut the
// connection, else the library's words (empty where it has none).
QString sshConnectionError(ssh_session_struct *session, const SSHWatchdog &watchdog);
