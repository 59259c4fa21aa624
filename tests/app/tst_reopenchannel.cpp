#include "app/reopenchannel.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

namespace {

std::optional<ino_t> socketInode(const QString &name)
{
    struct stat st;
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return std::nullopt;
    return st.st_ino;
}

} // namespace

// One instance per user, between real processes: the test binary runs itself as the
// first instance, which is made busy while a second launch tries its luck.
class ReopenChannelTest : public QObject
{
    Q_OBJECT

    QString channelName() const { return TestSupport::root() + QStringLiteral("/instance.sock"); }

    // Starts the first instance as a child process and waits until it listens.
    bool startInstance(QProcess &child, int busyMs)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TX_INSTANCE_CHANNEL"), channelName());
        env.insert(QStringLiteral("TX_INSTANCE_BUSY_MS"), QString::number(busyMs));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("runInstance")});
        if (!child.waitForStarted())
            return false;
        QByteArray out;
        while (!out.contains("listening\n") && child.waitForReadyRead(10000))
            out += child.readAllStandardOutput();
        return out.contains("listening\n");
    }

private Q_SLOTS:
    // Not a test on its own: the body of the first instance when the test starts it.
    void runInstance()
    {
        const QString name = qEnvironmentVariable("TX_INSTANCE_CHANNEL");
        if (name.isEmpty())
            return;
        ReopenChannel channel;
        QVERIFY(channel.claim(name));
        int reopened = 0;
        QVERIFY(channel.listen(name, [&] {
            ++reopened;
            std::printf("reopened\n");
            std::fflush(stdout);
        }));
        std::printf("listening\n");
        std::fflush(stdout);
        // Busy, as on a slow mount: the event loop does not run.
        QThread::msleep(qEnvironmentVariableIntValue("TX_INSTANCE_BUSY_MS"));
        QTRY_VERIFY_WITH_TIMEOUT(reopened > 0, 20000);
        QTest::qWait(200);   // the answer reaches the asking launch
    }

    void busyInstanceStaysTheOnlyOne()
    {
        QProcess first;
        QVERIFY(startInstance(first, 2500));
        const std::optional<ino_t> socket = socketInode(channelName());
        QVERIFY(socket);

        // A second launch while the first is busy: no claim, no answer in a second, and
        // the first's socket stays exactly as it was.
        ReopenChannel second;
        QVERIFY(!second.claim(channelName()));
        QVERIFY(!ReopenChannel::askRunningInstance(channelName(), 500));
        QVERIFY(!second.listen(channelName(), [] {}));
        QCOMPARE(socketInode(channelName()), socket);

        // Once the first is free again, it is reached and answers.
        QVERIFY(ReopenChannel::askRunningInstance(channelName(), 10000));
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(first.readAllStandardOutput().contains("reopened\n"));
        QCOMPARE(first.exitCode(), 0);
    }

    void deadInstanceIsTakenOver()
    {
        QProcess first;
        QVERIFY(startInstance(first, 60000));
        first.kill();
        QVERIFY(first.waitForFinished());
        QVERIFY(socketInode(channelName()));   // left behind by the killed instance

        ReopenChannel next;
        QVERIFY(next.claim(channelName()));
        int reopened = 0;
        QVERIFY(next.listen(channelName(), [&] { ++reopened; }));
        ReopenChannel third;
        QVERIFY(!third.claim(channelName()));
    }
};

TX_TEST_MAIN(ReopenChannelTest)
#include "tst_reopenchannel.moc"
