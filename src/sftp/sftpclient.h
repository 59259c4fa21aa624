#pragma once

#include "platform/result.h"
#include "sftp/knownhosts.h"
#include "sftp/sftpchannel.h"
#include "sftp/sshkeyfile.h"
#include "sftp/sshwatchdog.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct ssh_callbacks_struct;
struct ssh_session_struct;
struct sftp_session_struct;

// An entry of a remote listing as the server sent it.
struct RemoteEntry {
    QByteArray name;
    bool hasPermissions = false;
    quint32 permissions = 0;
    bool hasSize = false;
    quint64 size = 0;
};

// A remote folder's entries in the server's order; truncated when the listing was cut
// at its bound.
struct RemoteListing {
    QList<RemoteEntry> entries;
    bool truncated = false;
};

// The server's host key as the known-hosts file judges it.
struct HostKeyCheck {
    enum class State { known, unknown, changed, otherType, revoked, error };
    State state = State::error;
    int line = 0; // the known-hosts line that refuses the key
    QString keyType; // "ssh-ed25519", ...
    QString fingerprint; // "SHA256:..." as OpenSSH prints it
    QString error;
};

// One SSH connection with its SFTP session. Not thread-safe: after construction every
// call comes from the connection's one worker thread (SSHWorker). Every call blocks on
// the network. Errors are texts ready to show; lastErrorKind() says what kind it was.
class SFTPClient
{
public:
    enum class ErrorKind { none, unreachable, authRejected, hostKey, other };

    SFTPClient();
    ~SFTPClient();
    SFTPClient(const SFTPClient &) = delete;
    SFTPClient &operator=(const SFTPClient &) = delete;

    // libssh's global set-up, and its log to standard error at info and above for the
    // calling thread; connect() calls it on the worker.
    static void initializeLibrary();
    // A host that may go into a known-hosts line: letters, digits and . - _ : % only.
    static bool isValidHost(const QString &host);
    // A port typed by the user: an optional sign and decimal digits in the signed 64-bit
    // range, else 22 (an empty text or a leading blank included).
    static qint64 parsePort(const QString &text);
    // "~/.ssh/known_hosts" under $HOME.
    static QString knownHostsPath();

    // Host-key algorithms in the order to offer, the recorded types first; empty when
    // nothing is recorded (the library's own order then stands).
    static QByteArray preferredHostKeyAlgorithms(const QList<QByteArray> &recordedTypes);

    // Reads the known-hosts file, then TCP connection and key exchange (30 s time-out, and
    // cut by abort() once the socket exists); no authentication yet.
    Status connect(const QString &host, qint64 port, const QString &user);
    HostKeyCheck checkHostKey();
    // Records the presented key in the known-hosts file (folder 0700, file 0600), and only
    // while the file still records no key for the host.
    Status trustHostKey();
    Status authenticatePassword(const QString &password);
    Status authenticateKey(const SSHKeyFile::Key &key);
    Status openSFTP();
    void disconnect();
    bool isConnected() const { return m_sftp != nullptr; }
    ErrorKind lastErrorKind() const { return m_lastErrorKind; }

    // Marks a blocking call for the connection's watchdog: it ends within the stall limit
    // without progress (SSHWatchdog), and at once when cancel is set. Calls nest.
    // byAnswers: progress is a complete answer that moves the call on, not socket traffic.
    class Watch
    {
    public:
        explicit Watch(SFTPClient &client, const std::atomic_bool *cancel = nullptr,
                       SSHWatchdog::Rules rules = {});
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        SSHWatchdog &m_watchdog;
        SSHWatchdog::Scope m_previous;
    };
    // Any thread: ends the call under way and makes every later call fail; an idle
    // connection is left for disconnect() to close.
    void abort();
    // Time without progress after which a call ends (SSHWatchdog); 30 s unless set.
    void setStallLimit(std::chrono::milliseconds limit);

    // Entries are read with every byte of their names (a NUL included) and stop at
    // maxEntries, or when their names add up to maxNameBytes. Temporaries of our uploads
    // among them are remembered for the first upload into the folder to sweep.
    static constexpr qint64 maxListingEntries = 1'000'000;
    static constexpr qint64 maxNameBytes = 256 * 1024 * 1024;
    Result<RemoteListing> list(const QByteArray &path, qint64 maxEntries = maxListingEntries);
    Status makeDirectory(const QByteArray &path);
    Status removeDirectory(const QByteArray &path);
    Status removeFile(const QByteArray &path);
    // The whole file in memory; a file over limit bytes fails.
    Result<QByteArray> readFile(const QByteArray &path, qint64 limit);
    // Creates or truncates the file and writes bytes in bounded chunks.
    Status writeFile(const QByteArray &path, const QByteArray &bytes);

    // Reads the remote file into fd with many read requests in flight, each naming its
    // offset, up to the size the server gives when the file is opened (a file it gives no
    // size for: up to the server's end of file). bytesDone gets the running count; cancel
    // ends the call even while it waits for an answer.
    Status download(const QByteArray &remotePath, int fd, const std::atomic_bool &cancel,
                    const std::function<void(qint64)> &bytesDone = {});
    // Sends fd (a regular file, from its current offset) to the remote path with many
    // writes in flight. An existing file keeps what it is (mode, owner, links) and its old
    // content until the new one is complete there: a failed upload leaves no half-written
    // file under the name. Where the server cannot copy between files (or no temporary
    // can be made beside the file), the file is written into directly: notice says so
    // first, and a failure then says that the remote file is incomplete; so does a failure
    // while the new content is put in place, which neither a cancel nor the stall limit
    // interrupts; notice says so when it starts. Every other step ends within the stall
    // limit without progress, and within a second of a cancel. A local file whose size or
    // modification time changed while it was sent fails, and the remote one stays as it
    // was (unless it was being written into directly). Stale temporaries of ours that the
    // folder's last listing showed are removed.
    Status upload(int fd, const QByteArray &remotePath, const std::atomic_bool &cancel,
                  const std::function<void(qint64)> &bytesDone = {},
                  const std::function<void(const QString &)> &notice = {});

    // Any thread: the remote path of this connection's upload whose commit is out (sent,
    // its answer not yet in). Nothing cuts such a commit but its own limit.
    std::optional<QByteArray> commitOut() const;
    // Any thread: every commit of the process that is out, as "«path» (host)".
    static QStringList commitsOut();
    // Our temporaries' names: ".tx-upload-" and 1 to 16 lowercase hex digits.
    static bool isOwnTemporary(const QByteArray &name);

    // Size of write requests and of small reads: far below any server's message limit.
    static constexpr quint32 chunkSize = 64 * 1024;
    // The longest answer read on the library's channel by our own code, but a listing's.
    static constexpr quint32 maxAnswer = SFTPChannel::maxAnswer;
    // A download's read requests: as long as the server says it allows (limits@openssh.com)
    // up to largestRead, else readSize, the length every server takes; and as many as keep
    // bytesInFlight asked for. Each answer lands in one buffer of ours, so longer reads
    // cost no allocation; at 255 KiB a download ran 1.2 times as fast as at 32 KiB.
    static constexpr quint32 readSize = 32 * 1024;
    static constexpr quint32 largestRead = maxAnswer - 1024;
    static constexpr qint64 bytesInFlight = 4 * 1024 * 1024;
    static constexpr int mostReadsInFlight = 512;
    // The slowest a download may come: over each stall limit, this many bytes a second of
    // answers, or it ends as too slow. A 9 KB/s link is far above it; a byte every half
    // second held a download for good.
    static constexpr unsigned downloadFloorBytesPerSecond = 1024;

private:
    SFTPChannel *writer();
    QString uploadError(const QByteArray &path, const QString &error) const;
    QString commitUnconfirmed(const QByteArray &remotePath) const;
    // What an upload works from: the local file as it was when the upload began.
    struct Source {
        int fd = -1;
        qint64 start = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        // Whether the file is still the one begun with, and all of it was sent.
        bool unchanged(qint64 sent) const;
    };
    // One file's upload: where it goes, and what the caller hears of it.
    struct UploadCall {
        Source source;
        QByteArray remotePath;
        const std::atomic_bool &cancel;
        const std::function<void(qint64)> &bytesDone;
        const std::function<void(const QString &)> &notice;
    };
    bool stopRequested(const std::atomic_bool &cancel) const;
    Status commitNewName(SFTPChannel &w, const QByteArray &temp, const QByteArray &temporary,
                         quint64 size, const UploadCall &call);
    Status commitOver(SFTPChannel &w, const QByteArray &temp, const QByteArray &temporary,
                      const QByteArray &target, quint64 size, const UploadCall &call);
    Status writeInPlace(SFTPChannel &w, const UploadCall &call, bool mixedAlready);
    void sweepTemporaries(SFTPChannel &w, const QByteArray &folder, const QByteArray &freshHandle);
    Status uploadInPlace(const UploadCall &call);
    Status fail(ErrorKind kind, const QString &text);
    Status sftpStatusFailure(const QByteArray &path, int code);
    Status readDirectory(const QByteArray &path, const QByteArray &handle, qint64 maxEntries,
                         RemoteListing &listing);

    // Requests of our own on the library's SFTP channel (sftpdownload.cpp, sftplisting.cpp).
    using Sink = std::function<QString(qint64 offset, const char *data, qint64 length)>;
    Result<quint32> readLength(const QByteArray &path);
    Result<std::optional<quint64>> sizeOf(const QByteArray &handle, const QByteArray &path);
    // Reads the whole file into sink; its length.
    Result<qint64> readWhole(const QByteArray &path, const std::atomic_bool &cancel,
                             const Sink &sink, const std::function<void(qint64)> &bytesDone);
    Result<qint64> readOpenFile(const QByteArray &handle, std::optional<quint64> size,
                                quint32 length, const QByteArray &path,
                                const std::atomic_bool &cancel, const Sink &sink,
                                const std::function<void(qint64)> &bytesDone,
                                bool &inStep); // false when the connection has ended
    Status sftpFailure(const QByteArray &path);
    QString sshError() const;
    Result<QByteArray> presentedKey(); // the server's key in its wire encoding

    std::unique_ptr<SSHWatchdog> m_watchdog = std::make_unique<SSHWatchdog>();
    std::unique_ptr<ssh_callbacks_struct> m_callbacks; // the session's, while it exists
    int m_watchedSocket = -1; // handed to the watchdog while connecting
    ssh_session_struct *m_session = nullptr;
    sftp_session_struct *m_sftp = nullptr;
    std::unique_ptr<SFTPChannel> m_requests; // ours on the library's SFTP session
    std::unique_ptr<SFTPChannel> m_writer; // made by the first upload
    std::optional<quint32> m_readLength; // asked once per connection
    bool m_writerRefused = false;
    QSet<QByteArray> m_sweptFolders; // of this connection
    QHash<QByteArray, QList<QByteArray>> m_listedTemporaries; // by folder, as last listed

    QString m_host;
    QByteArray m_hostName; // as recorded in known_hosts: host or [host]:port
    KnownHosts m_knownHosts;
    ErrorKind m_lastErrorKind = ErrorKind::none;
};
