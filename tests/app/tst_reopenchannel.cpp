#include "app/reopenchannel.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QProcess>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

    // Starts the first instance as a child process and waits until it listens. It stays
    // busy (its event loop not running) until it reads a line on its standard input.
    bool startInstance(QProcess &child)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TX_INSTANCE_CHANNEL"), channelName());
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

    // True once standard input has ended; never blocks.
    static bool inputEnded()
    {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) <= 0)
            return false;
        char buffer[64];
        return ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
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
        // Busy, as on a slow mount: the event loop does not run until the test says so.
        char line[64];
        QVERIFY(std::fgets(line, sizeof line, stdin));
        QTRY_VERIFY_WITH_TIMEOUT(reopened > 0, 20000);
        // Serves until the test has its answer and closes our input.
        QTRY_VERIFY_WITH_TIMEOUT(inputEnded(), 20000);
    }

    void busyInstanceStaysTheOnlyOne()
    {
        QProcess first;
        QVERIFY(startInstance(first));
        const std::optional<ino_t> socket = socketInode(channelName());
        QVERIFY(socket);

        // A second launch while the first is busy: no claim, no answer within a short
        // wait, and the first's socket stays exactly as it was.
        ReopenChannel second;
        QVERIFY(!second.claim(channelName()));
        QVERIFY(!ReopenChannel::askRunningInstance(channelName(), 200));
        QVERIFY(!second.listen(channelName(), [] {}));
        QCOMPARE(socketInode(channelName()), socket);

        // Once the first is free again, it is reached and answers.
        first.write("free\n");
        QVERIFY(first.waitForBytesWritten(10000));
        QVERIFY(ReopenChannel::askRunningInstance(channelName(), 10000));
        first.closeWriteChannel();
        QVERIFY(first.waitForFinished(30000));
        QVERIFY(first.readAllStandardOutput().contains("reopened\n"));
        QCOMPARE(first.exitCode(), 0);
    }

    void deadInstanceIsTakenOver()
    {
        QProcess first;
        QVERIFY(startInstance(first));
        first.kill();
        QVERIFY(first.waitForFinished());
        QVERIFY(socketInode(channelName())); // left behind by the killed instance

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
