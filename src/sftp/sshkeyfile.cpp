#include "sftp/sshkeyfile.h"

#include "platform/childprocess.h"
#include "platform/pathcodec.h"
#include "sftp/sftpmessages.h"

#include <QDir>
#include <QUuid>

#include <libssh/libssh.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace SSHKeyFile {

namespace {

constexpr qint64 maximumKeyFileSize = 1024 * 1024;

// Removes a private working folder and what is in it when the scope ends.
class PrivateFolder
{
public:
    PrivateFolder()
    {
        QByteArray pattern = PathCodec::encode(QDir::tempPath()) + "/tx-key-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~PrivateFolder()
    {
        if (m_path.isEmpty())
            return;
        for (const QByteArray &name : m_names)
            ::unlink((m_path + '/' + name).constData());
        ::rmdir(m_path.constData());
    }
    bool ok() const { return !m_path.isEmpty(); }
    QByteArray add(const QByteArray &name)
    {
        m_names.append(name);
        return m_path + '/' + name;
    }

private:
    QByteArray m_path;
    QList<QByteArray> m_names;
};

bool writeNew(const QByteArray &path, const QByteArray &bytes, mode_t mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    const bool ok = ::fchmod(fd, mode) == 0;
    return ::close(fd) == 0 && ok;
}

Result<QByteArray> readBounded(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Result<QByteArray>::failure(errnoDescription(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maximumKeyFileSize) {
        ::close(fd);
        return Result<QByteArray>::failure(SFTPMessages::keyUnreadable());
    }
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return Result<QByteArray>::failure(errnoDescription(e));
        }
        if (n == 0 || bytes.size() + n > maximumKeyFileSize)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

// Runs ssh-keygen -p -f path; the askpass helper answers every prompt with one line of
// the pipe on its descriptor 3.
bool runKeygen(const QByteArray &keyPath, const QByteArray &askpassPath, const QString &passphrase)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // Old passphrase, new passphrase and its confirmation: one line each.
    QByteArray lines;
    for (int i = 0; i < 4; ++i)
        lines += passphrase.toUtf8() + '\n';
    bool written = true;
    for (qsizetype done = 0; done < lines.size() && written;) {
        const ssize_t n = ::write(pipeFds[1], lines.constData() + done, lines.size() - done);
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    ::close(pipeFds[1]);
    if (!written) {
        ::close(pipeFds[0]);
        return false;
    }

    ChildProcess::Launch launch;
    launch.program = "/usr/bin/ssh-keygen";
    launch.arguments = {launch.program, "-p", "-f", keyPath};
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "SSH_ASKPASS", 11) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
            launch.environment.append(QByteArray(*e));
    }
    launch.environment.append("SSH_ASKPASS=" + askpassPath);
    launch.environment.append("SSH_ASKPASS_REQUIRE=force");
    launch.descriptor3 = pipeFds[0];
    // A session of its own leaves it no controlling terminal: ssh-keygen must ask the
    // helper, never a terminal. What it prints is of no use here.
    const Result<std::shared_ptr<ChildProcess>> child = ChildProcess::start(launch);
    ::close(pipeFds[0]);
    if (!child)
        return false;
    const ChildProcess::End end = (*child)->wait({}, {});
    return end.signal == 0 && end.exitCode == 0;
}

} // namespace

bool looksLikePEM(const QString &keyText)
{
    return keyText.contains(QLatin1String("-----BEGIN RSA PRIVATE KEY-----"))
           || keyText.contains(QLatin1String("-----BEGIN PRIVATE KEY-----"))
           || keyText.contains(QLatin1String("-----BEGIN ENCRYPTED PRIVATE KEY-----"))
           || keyText.contains(QLatin1String("-----BEGIN EC PRIVATE KEY-----"));
}

std::optional<QString> convertPEMToOpenSSH(const QString &keyText, const QString &passphrase)
{
    PrivateFolder folder;
    if (!folder.ok())
        return std::nullopt;
    const QByteArray keyPath = folder.add(
        "tx-key-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
    const QByteArray askpassPath = folder.add("askpass");
    if (!writeNew(keyPath, keyText.toUtf8(), 0600))
        return std::nullopt;
    // dash's read takes one byte at a time from a pipe, so each call gets one line.
    if (!writeNew(askpassPath, "#!/bin/sh\nIFS= read -r line <&3 && printf '%s\\n' \"$line\"\n",
                  0700))
        return std::nullopt;
    if (!runKeygen(keyPath, askpassPath, passphrase))
        return std::nullopt;
    const Result<QByteArray> converted = readBounded(keyPath);
    if (!converted)
        return std::nullopt;
    return QString::fromUtf8(*converted);
}

Result<Loaded> parse(const QString &keyText, const QString &passphrase)
{
    if (looksLikePEM(keyText)) {
        if (std::optional<QString> c = convertPEMToOpenSSH(keyText, passphrase)) {
            Result<Loaded> loaded = parseOpenSSH(*c, passphrase);
            if (loaded)
                loaded.value().convertedFromPEM = true;
            return loaded;
        }
    }
    return parseOpenSSH(keyText, passphrase);
}

Result<Loaded> parseOpenSSH(const QString &text, const QString &passphrase)
{
    const QByteArray bytes = text.toUtf8();
    const QByteArray secret = passphrase.toUtf8();
    // Only the OpenSSH container is read here: PEM text that did not convert stays unread.
    const bool openSSHFormat = bytes.contains("-----BEGIN OPENSSH PRIVATE KEY-----");
    auto import = [&](const char *pass) -> Key {
        if (!openSSHFormat)
            return {};
        ssh_key key = nullptr;
        if (ssh_pki_import_privkey_base64(bytes.constData(), pass, nullptr, nullptr, &key)
            != SSH_OK)
            return {};
        return Key(key, ssh_key_free);
    };
    Loaded loaded;
    if (Key k = import(secret.isEmpty() ? nullptr : secret.constData());
        k && ssh_key_type(k.get()) == SSH_KEYTYPE_ED25519) {
        loaded.key = k;
        loaded.ed25519 = true;
        return loaded;
    }
    // RSA keys are read without a passphrase, so only unencrypted ones load.
    if (Key k = import(nullptr); k && ssh_key_type(k.get()) == SSH_KEYTYPE_RSA) {
        loaded.key = k;
        return loaded;
    }
    return Result<Loaded>::failure(SFTPMessages::keyUnreadable());
}

Result<QString> readText(const QString &path)
{
    const Result<QByteArray> bytes = readBounded(PathCodec::encode(path));
    if (!bytes)
        return Result<QString>::failure(itemError(PathCodec::displayName(path), bytes.error()));
    return QString::fromUtf8(*bytes);
}

Result<Loaded> load(const QString &path, const QString &passphrase)
{
    const Result<QString> text = readText(path);
    if (!text)
        return Result<Loaded>::failure(text.error());
    return parse(*text, passphrase);
}

} // namespace SSHKeyFile
