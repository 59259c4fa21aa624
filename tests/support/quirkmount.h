#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <sys/mount.h>
#include <sys/vfs.h>

// Where the build put the test file system (quirkfs.cpp); empty when libfuse3 was missing.
#ifndef TX_QUIRKFS
#define TX_QUIRKFS ""
#endif

// The tests' own FUSE file system (tests/support/quirkfs.cpp) over a folder of its own,
// mounted by a child process for the life of the object; its options choose the quirks.
// Mounting needs /dev/fuse and root (or fusermount3): isMounted() tells, so that a test
// can skip.
class QuirkMount
{
public:
    // Mounts base/backing (made), or the backing folder given, on base/mount; holds are
    // announced in base/control. Two mounts of one backing folder are two machines that
    // share it: the kernel serialises calls on one mount (a rename holds its folder), not
    // across them.
    QuirkMount(const QString &base, const QStringList &options, const QString &backing = {})
        : m_backing(backing.isEmpty() ? base + QStringLiteral("/backing") : backing),
          m_mount(base + QStringLiteral("/mount")), m_control(base + QStringLiteral("/control"))
    {
        const QString program = QString::fromUtf8(TX_QUIRKFS);
        if (program.isEmpty() || !QFile::exists(QStringLiteral("/dev/fuse")))
            return;
        for (const QString &folder : {m_backing, m_mount, m_control})
            QDir().mkpath(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program,
                        QStringList{m_backing, m_mount, QStringLiteral("--control=") + m_control}
                            + options);
        m_mounted = QTest::qWaitFor(
                        [this] { return isFuse() || m_process.state() == QProcess::NotRunning; },
                        10000)
                    && isFuse();
    }

    ~QuirkMount()
    {
        // A held call would keep the file system's process alive past its unmount.
        for (int i = 0; i < 16; ++i)
            release(i);
        // Without root, the setuid helper that mounted it unmounts it.
        if (m_mounted && ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH) != 0)
            QProcess::execute(QStringLiteral("fusermount3"),
                              {QStringLiteral("-u"), QStringLiteral("-z"), m_mount});
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QuirkMount(const QuirkMount &) = delete;
    QuirkMount &operator=(const QuirkMount &) = delete;

    bool isMounted() const { return m_mounted; }
    // The mount point, and the folder whose contents it shows: what another machine of
    // the share (or the server itself) does there happens beside this mount's calls.
    QString path() const { return m_mount; }
    QString backing() const { return m_backing; }

    // Whether the hold of that index (the order of the --hold options) has been reached.
    bool isHeld(int index) const { return QFile::exists(control("held-", index)); }
    bool waitHeld(int index, int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([&] { return isHeld(index); }, timeoutMs);
    }
    // Lets the held call go on.
    void release(int index) const
    {
        QFile go(control("go-", index));
        go.open(QIODevice::WriteOnly);
    }

private:
    QString control(const char *what, int index) const
    {
        return m_control + QLatin1Char('/') + QLatin1String(what) + QString::number(index);
    }
    bool isFuse() const
    {
        struct statfs st;
        return ::statfs(QFile::encodeName(m_mount).constData(), &st) == 0
               && st.f_type == 0x65735546; // FUSE_SUPER_MAGIC
    }

    QString m_backing;
    QString m_mount;
    QString m_control;
    QProcess m_process;
    bool m_mounted = false;
};
