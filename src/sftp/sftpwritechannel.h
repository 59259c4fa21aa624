#pragma once

#include "platform/result.h"

#include <QByteArray>

#include <atomic>
#include <functional>

struct ssh_session_struct;
struct ssh_channel_struct;

// A second SFTP session on an open SSH connection, for uploads. libssh 0.10 waits for the
// answer of every write; this session speaks the few requests an upload needs itself, so
// it keeps many writes in flight, and it offers the server's "copy-data" extension, which
// copies between two open files on the server without sending the bytes again.
// Blocking; used only from the connection's worker thread, like SFTPClient. An answer
// that cannot be read ends the whole connection through its watchdog: the channel is
// then out of step, and the server not one to go on with.
class SSHWatchdog;

class SFTPWriteChannel
{
public:
    SFTPWriteChannel(ssh_session_struct *session, SSHWatchdog &watchdog);
    ~SFTPWriteChannel();
    SFTPWriteChannel(const SFTPWriteChannel &) = delete;
    SFTPWriteChannel &operator=(const SFTPWriteChannel &) = delete;

    // Opens the channel and the SFTP session (version 3).
    Status start();
    // False once the channel has failed: it is then out of step and must be dropped.
    bool isUsable() const { return m_usable; }
    bool supportsCopyData() const { return m_copyData; }

    // Whether the path names anything (not following a final symbolic link).
    Result<bool> exists(const QByteArray &path);
    // flags: the SSH_FXF_* open flags; mode only matters when the file is created. An
    // error names shownAs when given, else path.
    Result<QByteArray> openFile(const QByteArray &path, quint32 flags, quint32 mode,
                                const QByteArray &shownAs = {});
    Status close(const QByteArray &handle, const QByteArray &path);
    Status remove(const QByteArray &path);
    Status rename(const QByteArray &from, const QByteArray &to);
    // Sends fd from its current position to the file from offset 0 and returns the count;
    // several writes are in flight at once. cancel is looked at between writes.
    Result<qint64> writeFrom(int fd, const QByteArray &handle, const QByteArray &path,
                             const std::atomic_bool &cancel,
                             const std::function<void(qint64)> &bytesDone);
    // Copies all of `from` over the start of `to` on the server, then cuts `to` to size.
    Status copyInto(const QByteArray &from, const QByteArray &to, quint64 size,
                    const QByteArray &path);
    Status setSize(const QByteArray &handle, quint64 size, const QByteArray &path);

    static constexpr quint32 chunkSize = 64 * 1024;
    static constexpr int writesInFlight = 32;

private:
    struct Reply
    {
        quint8 type = 0;
        quint32 id = 0;
        QByteArray body; // after the id
    };

    quint32 nextId() { return m_nextId++; }
    bool send(const QByteArray &packet);
    std::optional<Reply> receive();
    // One request, its answer: a status (ok or the failure about path).
    Status request(const QByteArray &packet, quint32 id, const QByteArray &path);
    Status statusOf(const Reply &reply, const QByteArray &path);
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
