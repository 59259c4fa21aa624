#include "sftp/sftpclient.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "sftp/sftpmessages.h"
#include "sftp/sftpwritechannel.h"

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
    return m_session ? QString::fromUtf8(ssh_get_error(m_session)) : SFTPMessages::notConnected();
}

Status SFTPClient::sftpFailure(const QByteArray &path)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    const int code = sftp_get_error(m_sftp);
    const QString name = QString::fromUtf8(path);
    if (code == SSH_FX_OK)   // a transport failure, not an answer of the server
        return fail(ErrorKind::other, itemError(name, sshError()));
    return fail(ErrorKind::other, itemError(name, SFTPMessages::statusText(code)));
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
    m_session = ssh_new();
    if (!m_session)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    const QByteArray h = host.toUtf8(), u = user.toUtf8();
    const QByteArray known = PathCodec::encode(knownHostsPath());
    const unsigned int p = static_cast<unsigned int>(port);
    const long timeout = 30;
    const bool noConfig = false;
    ssh_options_set(m_session, SSH_OPTIONS_HOST, h.constData());
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &p);
    ssh_options_set(m_session, SSH_OPTIONS_USER, u.constData());
    ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, known.constData());
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
    // The connection goes where the card says: ~/.ssh/config must not redirect it.
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    // Every upload write waits for the server's answer: with Nagle's algorithm on, the
    // last piece of each write waits for a delayed acknowledgement (about 40 ms per
    // 64 KiB write, 2 MB/s on any network).
    const int noDelay = 1;
    ssh_options_set(m_session, SSH_OPTIONS_NODELAY, &noDelay);
    if (ssh_connect(m_session) != SSH_OK) {
        const QString detail = sshError();
        disconnect();
        // Refused, unresolved or timed out before the SSH exchange: the server was not reached.
        const bool beforeProtocol = detail.contains(QLatin1String("connect"), Qt::CaseInsensitive)
                                    || detail.contains(QLatin1String("resolve"), Qt::CaseInsensitive)
                                    || detail.contains(QLatin1String("Timeout"), Qt::CaseInsensitive)
                                    || detail.contains(QLatin1String("refused"), Qt::CaseInsensitive);
        if (beforeProtocol)
            return fail(ErrorKind::unreachable, SFTPMessages::unreachable());
        return fail(ErrorKind::other, detail);
    }
    return {};
}

HostKeyCheck SFTPClient::checkHostKey()
{
    HostKeyCheck check;
    if (!m_session) {
        check.error = SFTPMessages::notConnected();
        return check;
    }
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK) {
        check.error = sshError();
        return check;
    }
    check.keyType = QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key)));
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == SSH_OK) {
        char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
        check.fingerprint = QString::fromUtf8(text);
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    switch (ssh_session_is_known_server(m_session)) {
    case SSH_KNOWN_HOSTS_OK:
        check.state = HostKeyCheck::State::known;
        break;
    case SSH_KNOWN_HOSTS_CHANGED:
        check.state = HostKeyCheck::State::changed;
        check.error = SFTPMessages::hostKeyChanged(m_host);
        break;
    case SSH_KNOWN_HOSTS_OTHER:
        check.state = HostKeyCheck::State::otherType;
        check.error = SFTPMessages::hostKeyOtherType(m_host);
        break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        check.state = HostKeyCheck::State::unknown;
        break;
    case SSH_KNOWN_HOSTS_ERROR:
        check.state = HostKeyCheck::State::error;
        check.error = sshError();
        break;
    }
    if (check.state != HostKeyCheck::State::known)
        m_lastErrorKind = ErrorKind::hostKey;
    return check;
}

Status SFTPClient::trustHostKey()
{
    if (!m_session)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    const QByteArray file = PathCodec::encode(knownHostsPath());
    const QByteArray folder = file.left(file.lastIndexOf('/'));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return fail(ErrorKind::other, itemError(PathCodec::decode(folder), errnoDescription(errno)));
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(ErrorKind::other, itemError(knownHostsPath(), errnoDescription(errno)));
    ::close(fd);
    if (ssh_session_update_known_hosts(m_session) != SSH_OK)
        return fail(ErrorKind::other, sshError());
    return {};
}

Status SFTPClient::authenticatePassword(const QString &password)
{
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
    return {};
}

void SFTPClient::disconnect()
{
    m_writer.reset();
    m_writerRefused = false;
    if (m_sftp) {
        sftp_free(m_sftp);
        m_sftp = nullptr;
    }
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
}

Result<QList<RemoteEntry>> SFTPClient::list(const QByteArray &path)
{
    using R = Result<QList<RemoteEntry>>;
    if (!m_sftp)
        return R::failure(fail(ErrorKind::other, SFTPMessages::notConnected()).error());
    sftp_dir dir = sftp_opendir(m_sftp, path.constData());
    if (!dir)
        return R::failure(sftpFailure(path).error());
    QList<RemoteEntry> entries;
    while (sftp_attributes a = sftp_readdir(m_sftp, dir)) {
        RemoteEntry e;
        e.name = QByteArray(a->name ? a->name : "");
        e.hasPermissions = a->flags & SSH_FILEXFER_ATTR_PERMISSIONS;
        e.permissions = a->permissions;
        e.hasSize = a->flags & SSH_FILEXFER_ATTR_SIZE;
        e.size = a->size;
        entries.append(e);
        sftp_attributes_free(a);
    }
    const bool complete = sftp_dir_eof(dir);
    sftp_closedir(dir);
    if (!complete)
        return R::failure(sftpFailure(path).error());
    return entries;
}

Status SFTPClient::makeDirectory(const QByteArray &path)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    if (sftp_mkdir(m_sftp, path.constData(), 0777) != SSH_OK)
        return sftpFailure(path);
    return {};
}

Status SFTPClient::removeDirectory(const QByteArray &path)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    if (sftp_rmdir(m_sftp, path.constData()) != SSH_OK)
        return sftpFailure(path);
    return {};
}

Status SFTPClient::removeFile(const QByteArray &path)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    if (sftp_unlink(m_sftp, path.constData()) != SSH_OK)
        return sftpFailure(path);
    return {};
}
