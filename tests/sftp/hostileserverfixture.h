#pragma once

// A misbehaving SFTP server of our own (hostilesftpserver.py, paramiko) on 127.0.0.1:
// odd names, endless and stalled listings, stalled and dropped reads, uploads whose
// server-side copy or writes misbehave. It ends when its
// standard input closes, so it never outlives the test process.

#include "sshdfixture.h"

#include <QProcess>

class HostileServerFixture
{
public:
    ~HostileServerFixture() { stop(); }

    // Serves with one host key of each type given, the first one first.
    bool start(const QStringList &keyTypes = {"ed25519"})
    {
        if (!QFile::exists("/usr/bin/python3")
            || !SshdFixture::run({"/usr/bin/python3", "-c", "import paramiko"}))
            return fail("python3-paramiko is not installed");
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tx-hostile-XXXXXX");
        // Served as "up/" for the upload cases; its first-level folders say how.
        m_uploads = m_dir->path() + "/uploads";
        QDir().mkpath(m_uploads);
        QStringList arguments{TX_HOSTILE_SERVER, "--uploads", m_uploads};
        for (const QString &type : keyTypes) {
            const QString key = SshdFixture::makeKey(m_dir->path() + "/host_" + type, type);
            if (key.isEmpty())
                return fail("ssh-keygen failed");
            arguments << key;
            m_hostKeys << TestSupport::readFile(key + ".pub").trimmed();
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start("/usr/bin/python3", arguments);
        if (!m_process.waitForStarted(10000))
            return fail("the server did not start");
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return fail("the server printed no port");
        }
        m_port = quint16(m_process.readLine().trimmed().toUInt());
        return m_port != 0 || fail("the server printed no port");
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until the server says it has begun to stall ("stalling read", ...).
    bool waitForLine(const QByteArray &line)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                if (m_process.readLine().trimmed() == line)
                    return true;
            }
            if (!m_process.waitForReadyRead(30000))
                return false;
        }
    }

    // How often the server has said the line since the last look, waiting up to 200 ms
    // for more.
    int countLine(const QByteArray &line)
    {
        int count = 0;
        m_process.waitForReadyRead(200);
        while (m_process.canReadLine()) {
            if (m_process.readLine().trimmed() == line)
                ++count;
        }
        return count;
    }

    quint16 port() const { return m_port; }
    // The real folder behind "up/".
    const QString &uploads() const { return m_uploads; }
    const QString &error() const { return m_error; }
    // Records the server's key (the one of index) for 127.0.0.1 in the (isolated) HOME.
    void trust(int index = 0) const
    {
        const QList<QByteArray> f = m_hostKeys.value(index).split(' ');
        SshdFixture::writeKnownHosts(QString("[127.0.0.1]:%1 ").arg(m_port).toUtf8() + f.value(0)
                                     + ' ' + f.value(1) + '\n');
    }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QByteArrayList m_hostKeys;
    QString m_error;
    QString m_uploads;
    quint16 m_port = 0;
};
