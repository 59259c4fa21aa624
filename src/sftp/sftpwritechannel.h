#pragma once

#include "platform/result.h"

#include <QByteArray>

#include <QList>

#include <atomic>
#include <functional>
#include <optional>

struct ssh_session_struct;
struct ssh_channel_struct;

// A second SFTP session on an open SSH connection, for uploads. libssh 0.10 waits for the
// answer of every write; this session speaks the few requests an upload needs itself, so
// it keeps many writes in flight, and it offers the server's "copy-data" extension, which
// copies between two open files on the server without sending the bytes again.
// Blocking; used only from the connection's worker thread, like SFTPClient. An answer
// that cannot be read ends the whole connection through its watchdog: nothing after it on
// the channel can be read in step, and the server is not one to go on with.
class SSHWatchdog;

class SFTPWriteChannel
{
public:
    // What the server says about a path.
    struct Attributes {
        quint32 type = 0; // S_IFMT bits; 0 when the server sent no permissions
        quint64 size = 0;
        bool hasModified = false;
        quint32 modified = 0; // seconds since the epoch
    };
    // One request of a batch and what came of it.
    struct Step {
        QByteArray packet;
        quint32 id = 0;
        QByteArray path; // named in its error
        Status result = Status::failure({}); // until its answer comes
        bool answered = false;
    };

    SFTPWriteChannel(ssh_session_struct *session, SSHWatchdog &watchdog);
    ~SFTPWriteChannel();
    SFTPWriteChannel(const SFTPWriteChannel &) = delete;
    SFTPWriteChannel &operator=(const SFTPWriteChannel &) = delete;

    // Opens the channel and the SFTP session (version 3).
    Status start();
    // False once the channel has failed: it is then out of step and must be dropped.
    bool isUsable() const { return m_usable; }
    bool supportsCopyData() const { return m_copyData; }
    // After an answer that fits no request: the channel is out of step and must be dropped.
    void markUnusable() { m_usable = false; }
    quint32 nextId() { return m_nextId++; }

    // Whether the path names anything (not following a final symbolic link).
    Result<bool> exists(const QByteArray &path);
    // The path's attributes (following a final symbolic link when follow is set); empty
    // when there is no such file.
    Result<std::optional<Attributes>> attributes(const QByteArray &path, bool follow);
    Result<Attributes> attributesOf(const QByteArray &handle, const QByteArray &path);
    // flags: the SSH_FXF_* open flags; mode only matters when the file is created. An
    // error names shownAs when given, else path.
    Result<QByteArray> openFile(const QByteArray &path, quint32 flags, quint32 mode,
                                const QByteArray &shownAs = {});
    Status close(const QByteArray &handle, const QByteArray &path);
    Status remove(const QByteArray &path);
    Status rename(const QByteArray &from, const QByteArray &to);
    // Sends fd from its offset `from` to the end into the file from offset 0 and returns
    // the count; several writes are in flight at once. cancel, and an abort of the
    // connection, are looked at between writes.
    Result<qint64> writeFrom(int fd, qint64 from, const QByteArray &handle, const QByteArray &path,
                             const std::atomic_bool &cancel,
                             const std::function<void(qint64)> &bytesDone);
    Status setSize(const QByteArray &handle, quint64 size, const QByteArray &path);

    // The packets of a batch; each gets its own id.
    QByteArray closePacket(quint32 id, const QByteArray &handle);
    QByteArray removePacket(quint32 id, const QByteArray &path);
    QByteArray setSizePacket(quint32 id, const QByteArray &handle, quint64 size);
    // Copies all of `from` over the start of `to`, on the server.
    QByteArray copyPacket(quint32 id, const QByteArray &from, const QByteArray &to);
    // Sends the requests in one write, so that a server that takes them in order carries
    // out all of them even if the connection ends meanwhile, then reads one answer per
    // request. False when the channel failed before every answer came; an answer whose id
    // fits no request leaves the channel unusable and, when exactly one request is left
    // unanswered, is taken as that request's answer. answered(i) follows each answer.
    bool requestAll(QList<Step> &steps, const std::function<void(qsizetype)> &answered = {});

    static constexpr quint32 chunkSize = 64 * 1024;
    static constexpr int writesInFlight = 32;

private:
    struct Reply {
        quint8 type = 0;
        quint32 id = 0;
        QByteArray body; // after the id
    };

    bool send(const QByteArray &packet);
    bool sendRaw(const char *data, qint64 size);
    std::optional<Reply> receive();
    // One request, its answer: a status (ok or the failure about path).
    Status request(const QByteArray &packet, quint32 id, const QByteArray &path);
    // A status without its code, or any other answer where a status belongs, ends the
    // connection (malformed).
    Status statusOf(const Reply &reply, const QByteArray &path);
    // statusOf, with the server's own words about a failure where it sends any.
    Status described(const Reply &reply, const QByteArray &path);
    Status broken(const QByteArray &path);
    // Ends the connection after an answer that cannot be read.
    Status malformed(const QByteArray &path);

    ssh_session_struct *m_session;
    SSHWatchdog &m_watchdog;
    ssh_channel_struct *m_channel = nullptr;
    bool m_malformed = false;
    quint32 m_nextId = 1;
    bool m_usable = false;
    bool m_copyData = false;
};
