#include "sftp/sftpclient.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "sftp/knownhosts.h"
#include "sftp/sftpmessages.h"

#include <QDir>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void logToStderr(int priority, const char *function, const char *message, void *)
{
    Q_UNUSED(function);
    if (priority <= SSH_LOG_INFO)
        std::fprintf(stderr, "libssh: %s\n", message);
}

} // namespace

void SFTPClient::initializeLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
    // libssh keeps its log callback and level per thread.
    ssh_set_log_callback(logToStderr);
    ssh_set_log_level(SSH_LOG_INFO);
}

bool SFTPClient::isValidHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253 || host.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '.' || u == '-' || u == '_' || u == ':' || u == '%';
        if (!ok)
            return false;
    }
    return true;
}

qint64 SFTPClient::parsePort(const QString &text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')))
        i = 1;
    if (i >= text.size())
        return 22;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text.at(k) < QLatin1Char('0') || text.at(k) > QLatin1Char('9'))
            return 22;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 22;
}

QString SFTPClient::knownHostsPath()
{
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

SFTPClient::SFTPClient()
{
    initializeLibrary();
}

SFTPClient::~SFTPClient()
{
    disconnect();
}

Status SFTPClient::fail(ErrorKind kind, const QString &text)
{
    m_lastErrorKind = kind;
    return Status::failure(text);
}

QString SFTPClient::sshError() const
{
    return sshConnectionError(m_session, *m_watchdog);
}

Status SFTPClient::sftpStatusFailure(const QByteArray &path, int code)
{
    return fail(ErrorKind::other,
                itemError(QString::fromUtf8(path), SFTPMessages::statusText(code)));
}

Status SFTPClient::sftpFailure(const QByteArray &path)
{
    // After the watchdog has ended the connection, the library's own words (a socket
    // error, or an old status) would hide why.
    if (m_watchdog->tripped() != SSHWatchdog::Trip::none)
        return fail(ErrorKind::other, itemError(QString::fromUtf8(path), sshError()));
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    const int code = sftp_get_error(m_sftp);
    const QString name = QString::fromUtf8(path);
    if (code == SSH_FX_OK) // a transport failure, not an answer of the server
        return fail(ErrorKind::other, itemError(name, sshError()));
    return sftpStatusFailure(path, code);
}

Status SFTPClient::connect(const QString &host, qint64 port, const QString &user)
{
    disconnect();
    initializeLibrary();
    m_lastErrorKind = ErrorKind::none;
    if (!isValidHost(host))
        return fail(ErrorKind::other, SFTPMessages::invalidHost(host));
    if (port < 1 || port > 65535)
        return fail(ErrorKind::unreachable, SFTPMessages::unreachable());
    m_host = host;
    m_hostName = KnownHosts::hostName(host, port);
    // Read before anything goes to the network: a file we cannot judge by refuses the
    // connection rather than letting a changed key pass as a new one.
    Result<KnownHosts> known = KnownHosts::read(knownHostsPath());
    if (!known)
        return fail(ErrorKind::hostKey, known.error());
    m_knownHosts = std::move(known.value());
    m_session = ssh_new();
    if (!m_session)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    const QByteArray h = host.toUtf8(), u = user.toUtf8();
    const unsigned int p = static_cast<unsigned int>(port);
    const long timeout = 30;
    const bool noConfig = false;
    ssh_options_set(m_session, SSH_OPTIONS_HOST, h.constData());
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &p);
    ssh_options_set(m_session, SSH_OPTIONS_USER, u.constData());
    // The library would read the known-hosts files itself to order the host-key
    // algorithms, with its own line-length limit and blocking on a FIFO: it gets nothing,
    // and the order comes from our reading.
    ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(m_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    const QByteArray hostKeys = preferredHostKeyAlgorithms(m_knownHosts.recordedTypes(m_hostName));
    if (!hostKeys.isEmpty())
        ssh_options_set(m_session, SSH_OPTIONS_HOSTKEYS, hostKeys.constData());
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
    // The connection goes where the card says: ~/.ssh/config must not redirect it.
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    // Every upload write waits for the server's answer: with Nagle's algorithm on, the
    // last piece of each write waits for a delayed acknowledgement (about 40 ms per
    // 64 KiB write, 2 MB/s on any network).
    const int noDelay = 1;
    ssh_options_set(m_session, SSH_OPTIONS_NODELAY, &noDelay);
    // The library says how far it got while it connects; the socket goes to the watchdog
    // as soon as it exists, so that a cancel or quit ends even the key exchange.
    m_callbacks = std::make_unique<ssh_callbacks_struct>();
    *m_callbacks = {};
    m_callbacks->userdata = this;
    m_callbacks->connect_status_function = [](void *userdata, float) {
        auto *self = static_cast<SFTPClient *>(userdata);
        const socket_t fd = ssh_get_fd(self->m_session);
        if (fd != SSH_INVALID_SOCKET && fd != self->m_watchedSocket) {
            self->m_watchedSocket = fd;
            self->m_watchdog->setSocket(fd);
        }
    };
    ssh_callbacks_init(m_callbacks.get());
    ssh_set_callbacks(m_session, m_callbacks.get());
    int connected;
    {
        const Watch watch(*this);
        connected = ssh_connect(m_session);
    }
    if (connected != SSH_OK) {
        const QString detail = sshError();
        const SSHWatchdog::Trip trip = m_watchdog->tripped();
        disconnect();
        if (trip == SSHWatchdog::Trip::cancelled)
            return fail(ErrorKind::other, detail);
        // Refused, unresolved or timed out before the SSH exchange: the server was not reached.
        const bool beforeProtocol =
            trip == SSHWatchdog::Trip::stalled
            || detail.contains(QLatin1String("connect"), Qt::CaseInsensitive)
            || detail.contains(QLatin1String("resolve"), Qt::CaseInsensitive)
            || detail.contains(QLatin1String("Timeout"), Qt::CaseInsensitive)
            || detail.contains(QLatin1String("refused"), Qt::CaseInsensitive);
        if (beforeProtocol)
            return fail(ErrorKind::unreachable, SFTPMessages::unreachable());
        return fail(ErrorKind::other, detail);
    }
    m_watchedSocket = ssh_get_fd(m_session);
    m_watchdog->setSocket(m_watchedSocket);
    if (m_watchdog->tripped() != SSHWatchdog::Trip::none) { // aborted while connecting
        const QString detail = sshError();
        disconnect();
        return fail(ErrorKind::other, detail);
    }
    return {};
}

SFTPClient::Watch::Watch(SFTPClient &client, const std::atomic_bool *cancel,
                         SSHWatchdog::Rules rules)
    : m_watchdog(*client.m_watchdog), m_previous(m_watchdog.begin(cancel, rules))
{
}

SFTPClient::Watch::~Watch()
{
    m_watchdog.end(m_previous);
}

void SFTPClient::abort()
{
    m_watchdog->abort();
}

void SFTPClient::setStallLimit(std::chrono::milliseconds limit)
{
    m_watchdog->setStallLimit(limit);
}

QByteArray SFTPClient::preferredHostKeyAlgorithms(const QList<QByteArray> &recordedTypes)
{
    // The library's own order; recorded types move to the front so that a server with
    // several keys shows the one the user already trusts, as OpenSSH does.
    static const QList<QByteArray> defaults{"ssh-ed25519",         "ecdsa-sha2-nistp521",
                                            "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256",
                                            "rsa-sha2-512",        "rsa-sha2-256"};
    QList<QByteArray> first;
    for (const QByteArray &type : recordedTypes) {
        const QList<QByteArray> algorithms = type == "ssh-rsa"
                                                 ? QList<QByteArray>{"rsa-sha2-512", "rsa-sha2-256"}
                                                 : QList<QByteArray>{type};
        for (const QByteArray &a : algorithms) {
            if (defaults.contains(a) && !first.contains(a))
                first.append(a);
        }
    }
    if (first.isEmpty())
        return {};
    QList<QByteArray> order = first;
    for (const QByteArray &a : defaults) {
        if (!order.contains(a))
            order.append(a);
    }
    return order.join(',');
}

Result<QByteArray> SFTPClient::presentedKey()
{
    using R = Result<QByteArray>;
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK)
        return R::failure(sshError());
    char *base64 = nullptr;
    const int rc = ssh_pki_export_pubkey_base64(key, &base64);
    ssh_key_free(key);
    if (rc != SSH_OK || !base64)
        return R::failure(sshError());
    const QByteArray blob = QByteArray::fromBase64(base64);
    ssh_string_free_char(base64);
    return blob;
}

HostKeyCheck SFTPClient::checkHostKey()
{
    HostKeyCheck check;
    m_lastErrorKind = ErrorKind::hostKey;
    if (!m_session) {
        check.error = SFTPMessages::notConnected();
        return check;
    }
    const Result<QByteArray> blob = presentedKey();
    if (!blob) {
        check.error = blob.error();
        return check;
    }
    check.keyType = QString::fromUtf8(KnownHosts::blobType(*blob));
    check.fingerprint = KnownHosts::fingerprint(*blob);
    const KnownHosts::Match match = m_knownHosts.check(m_hostName, *blob);
    check.line = match.line;
    switch (match.verdict) {
    case KnownHosts::Verdict::known:
        check.state = HostKeyCheck::State::known;
        m_lastErrorKind = ErrorKind::none;
        break;
    case KnownHosts::Verdict::unknown:
        check.state = HostKeyCheck::State::unknown;
        break;
    case KnownHosts::Verdict::changed:
        check.state = HostKeyCheck::State::changed;
        check.error = SFTPMessages::hostKeyChanged(m_host, check.keyType, check.fingerprint,
                                                   match.line);
        break;
    case KnownHosts::Verdict::otherType:
        check.state = HostKeyCheck::State::otherType;
        check.error = SFTPMessages::hostKeyOtherType(m_host, check.keyType, check.fingerprint,
                                                     match.line);
        break;
    case KnownHosts::Verdict::revoked:
        check.state = HostKeyCheck::State::revoked;
        check.error = SFTPMessages::hostKeyRevoked(m_host, check.fingerprint, match.line);
        break;
    }
    return check;
}

Status SFTPClient::trustHostKey()
{
    if (!m_session)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    const Result<QByteArray> blob = presentedKey();
    if (!blob)
        return fail(ErrorKind::other, blob.error());
    // Trusting is for a host with no recorded key only; the file is judged again as it
    // is now, so a line added meanwhile is not answered by a second one.
    const Result<KnownHosts> known = KnownHosts::read(knownHostsPath());
    if (!known)
        return fail(ErrorKind::hostKey, known.error());
    if (known->check(m_hostName, *blob).verdict != KnownHosts::Verdict::unknown)
        return fail(ErrorKind::hostKey, SFTPMessages::hostKeyNotTrusted());
    const Status appended = KnownHosts::append(knownHostsPath(), m_hostName, *blob);
    if (!appended)
        return fail(ErrorKind::other, appended.error());
    return {};
}

Status SFTPClient::authenticatePassword(const QString &password)
{
    const Watch watch(*this);
    if (!m_session)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    const QByteArray secret = password.toUtf8();
    const int rc = ssh_userauth_password(m_session, nullptr, secret.constData());
    if (rc == SSH_AUTH_SUCCESS)
        return {};
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL)
        return fail(ErrorKind::authRejected, SFTPMessages::authRejectedPassword());
    return fail(ErrorKind::other, sshError());
}

Status SFTPClient::authenticateKey(const SSHKeyFile::Key &key)
{
    const Watch watch(*this);
    if (!m_session)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    const int rc = ssh_userauth_publickey(m_session, nullptr, key.get());
    if (rc == SSH_AUTH_SUCCESS)
        return {};
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL)
        return fail(ErrorKind::authRejected, SFTPMessages::authRejectedKey());
    return fail(ErrorKind::other, sshError());
}

Status SFTPClient::openSFTP()
{
    const Watch watch(*this);
    if (!m_session)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    sftp_session sftp = sftp_new(m_session);
    if (!sftp)
        return fail(ErrorKind::other, sshError());
    if (sftp_init(sftp) != SSH_OK) {
        const QString error = sshError();
        sftp_free(sftp);
        return fail(ErrorKind::other, error);
    }
    m_sftp = sftp;
    m_requests = std::make_unique<SFTPChannel>(m_session, *m_watchdog);
    m_requests->adopt(sftp->channel);
    // Far from the library's own request numbers, which count up from 0.
    m_requests->setFirstId(0x7a000000);
    return {};
}

void SFTPClient::disconnect()
{
    m_watchdog->setSocket(-1); // before the descriptor is closed and its number reused
    m_watchedSocket = -1;
    m_writer.reset();
    m_requests.reset();
    m_writerRefused = false;
    m_readLength.reset(); // the next server sets its own
    m_sweptFolders.clear();
    m_listedTemporaries.clear();
    if (m_sftp) {
        sftp_free(m_sftp);
        m_sftp = nullptr;
    }
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    m_callbacks.reset();
}

Status SFTPClient::makeDirectory(const QByteArray &path)
{
    if (path.contains('\0'))
        return fail(ErrorKind::other, SFTPMessages::unsafeRemoteName(path));
    const Watch watch(*this);
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    if (sftp_mkdir(m_sftp, path.constData(), 0777) != SSH_OK)
        return sftpFailure(path);
    return {};
}

Status SFTPClient::removeDirectory(const QByteArray &path)
{
    if (path.contains('\0'))
        return fail(ErrorKind::other, SFTPMessages::unsafeRemoteName(path));
    const Watch watch(*this);
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    if (sftp_rmdir(m_sftp, path.constData()) != SSH_OK) {
        // Servers answer a folder that still holds entries with a bare failure.
        if (m_watchdog->tripped() == SSHWatchdog::Trip::none
            && sftp_get_error(m_sftp) == SSH_FX_FAILURE)
            return fail(ErrorKind::other,
                        itemError(QString::fromUtf8(path), SFTPMessages::folderNotRemoved()));
        return sftpFailure(path);
    }
    return {};
}

Status SFTPClient::removeFile(const QByteArray &path)
{
    if (path.contains('\0'))
        return fail(ErrorKind::other, SFTPMessages::unsafeRemoteName(path));
    const Watch watch(*this);
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    if (sftp_unlink(m_sftp, path.constData()) != SSH_OK)
        return sftpFailure(path);
    return {};
}
