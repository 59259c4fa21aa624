/*
 * Runs a throwaway sshd for a test and takes it down again. start() builds everything in one
 * temporary folder (host key, session home, authorized_keys, sshd_config), then launches sshd in
 * the foreground and returns once the port accepts a connection. The key, path and port accessors
 * depend on what start() has set up, so call it first and read error() when it returns false.
 * Tests then use authorize(), trustServer() and putFile() to arrange the login and the files. The
 * static helpers need no running server.
 */
#pragma once

// A private OpenSSH server on 127.0.0.1 for the SFTP tests: its own configuration,
// Ed25519 host key and port; a test account of this process (TestAccount) with a random
// password and authorised keys; the SFTP session starts in a fresh folder of this server
// only. The server and the account end with the fixture. Needs root (the suite runs as
// root); tests skip without it.

#include "support/testsupport.h"
#include "testaccount.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

class SshdFixture
{
public:
    // sshd goes first, so the account is no longer serving sessions when it is removed.
    ~SshdFixture()
    {
        stop();
        m_account.remove();
    }

    // True only for a normal exit with code 0 within 30 seconds; a program that cannot start also
    // gives false. The list must not be empty, as its first entry is the program. Closing the
    // write channel gives the child end of input after the given bytes, so it does not wait for
    // more.
    static bool run(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess p;
        p.start(arguments.first(), arguments.mid(1));
        p.write(input);
        p.closeWriteChannel();
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit
               && p.exitCode() == 0;
    }

    // Returns the private key's path, or an empty string on failure. Old files are removed first
    // because ssh-keygen asks before it overwrites a key.
    static QString makeKey(const QString &path, const QString &type, const QStringList &extra = {})
    {
        QFile::remove(path);
        QFile::remove(path + ".pub");
        QStringList args{"/usr/bin/ssh-keygen", "-q", "-t", type, "-f", path, "-C", "tx"};
        // Without -N ssh-keygen would prompt for a passphrase. A caller who wants one passes its
        // own -N in extra.
        if (!extra.contains("-N"))
            args << "-N"
                 << "";
        args << extra;
        if (type == "rsa")
            args << "-b"
                 << "2048";
        return run(args) ? path : QString();
    }

    // Starts the server; false with a reason in error().
    bool start()
    {
        if (::geteuid() != 0)
            return fail("the SFTP tests need root to run their own sshd");
        if (!QFile::exists("/usr/sbin/sshd"))
            return fail("openssh-server is not installed");
        ::mkdir("/run/sshd", 0755);
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tx-sshd-XXXXXX");
        const QString d = m_dir->path();
        ::chmod(d.toUtf8().constData(), 0755);
        if (makeKey(d + "/host_ed25519", "ed25519").isEmpty())
            return fail("ssh-keygen failed");
        m_home = d + "/home";
        QDir().mkpath(m_home);
        if (!m_account.create(m_home))
            return fail("the test account could not be made (useradd, chpasswd)");
        // The folder was made by root, so the test user could not write to it otherwise.
        run({"/bin/chown", user() + ":" + user(), m_home});
        QFile(d + "/authorized_keys").open(QIODevice::WriteOnly);
        ::chmod((d + "/authorized_keys").toUtf8().constData(), 0644);

        // Port 0 lets the system pick a free port; the probe must close before sshd can bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        // The first arg() fills %1, and the second fills %2 to %4 in a single pass. StrictModes is
        // off so that sshd accepts the key file without checking the owner and mode of its path.
        const QString config = QString(
                                   "Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_ed25519\n"
                                   "PidFile %2/sshd.pid\nUsePAM no\nPasswordAuthentication yes\n"
                                   "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                                   "AuthorizedKeysFile %2/authorized_keys\nStrictModes no\n"
                                   "Subsystem sftp internal-sftp -d %3\nLogLevel ERROR\n"
                                   "MaxStartups 100\nMaxAuthTries 6\nAllowUsers %4\n")
                                   .arg(m_port)
                                   .arg(d, m_home, user());
        TestSupport::writeFile(d + "/sshd_config", config.toUtf8());
        m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -D sshd stays in the foreground, so m_sshd follows the real server process and can
        // end it.
        m_sshd.start("/usr/sbin/sshd", {"-D", "-e", "-f", d + "/sshd_config"});
        if (!m_sshd.waitForStarted())
            return fail("sshd did not start");
        // A refused connection returns quickly, so 200 rounds with 25 ms pauses last about 5
        // seconds.
        for (int i = 0; i < 200; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(100))
                return true;
            if (m_sshd.state() == QProcess::NotRunning)
                return fail("sshd ended at once");
            QThread::msleep(25);
        }
        return fail("sshd does not listen");
    }

    void stop()
    {
        if (m_sshd.state() != QProcess::NotRunning) {
            m_sshd.terminate();
            m_sshd.waitForFinished(3000);
        }
    }

    const QString &error() const { return m_error; }
    const QString &user() const { return m_account.name(); }
    const QString &password() const { return m_account.password(); }
    quint16 port() const { return m_port; }
    // The folder in which the server's SFTP sessions start.
    const QString &home() const { return m_home; }
    QString dir() const { return m_dir->path(); }
    QString hostPattern() const { return QString("[127.0.0.1]:%1").arg(m_port); }
    QByteArray hostKeyLine() const
    {
        return TestSupport::readFile(dir() + "/host_ed25519.pub").trimmed();
    }
    // "type base64" of the host key, without comment.
    QByteArray hostKey() const
    {
        // "ssh-ed25519 AAAA tx" becomes "ssh-ed25519 AAAA".
        const QList<QByteArray> f = hostKeyLine().split(' ');
        return f.value(0) + ' ' + f.value(1);
    }

    // sshd reads this file at each login attempt, so a key can be added while the server runs.
    void authorize(const QString &publicKeyPath)
    {
        QFile f(dir() + "/authorized_keys");
        f.open(QIODevice::Append);
        f.write(TestSupport::readFile(publicKeyPath).trimmed() + "\n");
    }

    // A hashed known-hosts pattern as OpenSSH writes it.
    static QByteArray hashedPattern(const QByteArray &host)
    {
        QByteArray salt(20, Qt::Uninitialized);
        for (char &c : salt)
            c = static_cast<char>(QRandomGenerator::global()->bounded(256));
        // The salt is the HMAC key and the host pattern the message.
        const QByteArray mac = QMessageAuthenticationCode::hash(host, salt,
                                                                QCryptographicHash::Sha1);
        return "|1|" + salt.toBase64() + "|" + mac.toBase64();
    }

    // Writes ~/.ssh/known_hosts of the (isolated) HOME.
    static void writeKnownHosts(const QByteArray &content)
    {
        const QString folder = QDir::homePath() + "/.ssh";
        QDir().mkpath(folder);
        TestSupport::writeFile(folder + "/known_hosts", content);
    }
    void trustServer() { writeKnownHosts(hostPattern().toUtf8() + ' ' + hostKey() + '\n'); }

    // Files the server side sees, owned by the test user.
    void putFile(const QString &relative, const QByteArray &bytes)
    {
        TestSupport::writeFile(m_home + "/" + relative, bytes);
        run({"/bin/chown", "-R", user() + ":" + user(), m_home});
    }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    TestAccount m_account;
    // Members are destroyed in reverse order, so the process object goes before the folder it
    // works in.
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_sshd;
    QString m_home, m_error;
    quint16 m_port = 0;
};
