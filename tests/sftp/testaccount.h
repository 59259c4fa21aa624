#pragma once

// The local account the SFTP tests log in as: made for one test process with a fresh
// random password, removed when the fixture ends. Its name carries the owning process's
// id and start time, so accounts that a crashed run left behind are recognised and
// removed by the next run, while those of runs still going (other worktrees, other test
// executables in parallel) are left alone. Needs root.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <unistd.h>

class TestAccount
{
public:
    static constexpr const char *prefix = "txsftp-t-";

    TestAccount() = default;
    TestAccount(const TestAccount &) = delete;
    TestAccount &operator=(const TestAccount &) = delete;
    ~TestAccount() { remove(); }

    // Makes the account with home as its home folder (not created, not removed here).
    bool create(const QString &home)
    {
        sweepStale();
        m_name = prefix + QString::number(::getpid()) + '-' + startTime(::getpid());
        QByteArray secret(18, Qt::Uninitialized);
        for (char &c : secret)
            c = char(QRandomGenerator::system()->bounded(256));
        m_password = QString::fromLatin1(secret.toBase64(QByteArray::Base64UrlEncoding));
        if (!shadowTool({"/usr/sbin/useradd", "-M", "-d", home, "-s", "/bin/sh", "-c",
                         "Talvorandix SFTP test account", m_name})) {
            m_name.clear();
            return false;
        }
        return shadowTool({"/usr/sbin/chpasswd"}, (m_name + ':' + m_password + '\n').toUtf8());
    }

    void remove()
    {
        if (!m_name.isEmpty())
            shadowTool({"/usr/sbin/userdel", m_name});
        m_name.clear();
    }

    const QString &name() const { return m_name; }
    const QString &password() const { return m_password; }

    // Removes the accounts of our prefix whose process has ended.
    static void sweepStale()
    {
        const QRegularExpression pattern(QStringLiteral("^%1(\\d+)-(\\d+):").arg(prefix),
                                         QRegularExpression::MultilineOption);
        QFile passwd(QStringLiteral("/etc/passwd"));
        if (!passwd.open(QIODevice::ReadOnly))
            return;
        const QString text = QString::fromUtf8(passwd.readAll());
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (startTime(m.captured(1).toInt()) != m.captured(2))
                shadowTool({"/usr/sbin/userdel", prefix + m.captured(1) + '-' + m.captured(2)});
        }
    }

private:
    // The start time of a process in clock ticks since boot (field 22 of its stat file),
    // empty when there is no such process: with the id, it names one process for good.
    static QString startTime(int pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return {};
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return QString::fromLatin1(fields.value(19));
    }

    // useradd, userdel and chpasswd refuse to run while another one holds the lock of the
    // account files (several test processes at once): try again until it is free.
    static bool shadowTool(const QStringList &arguments, const QByteArray &input = {})
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(arguments.first(), arguments.mid(1));
            p.write(input);
            p.closeWriteChannel();
            if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
                return false;
            // 10: the account files could not be updated (locked); 1 (chpasswd) likewise.
            const int code = p.exitCode();
            if (code == 0)
                return true;
            if (code != 10 && code != 1)
                return false;
            QThread::msleep(50 + QRandomGenerator::global()->bounded(100));
        }
        return false;
    }

    QString m_name, m_password;
};
