/*
 * Checks what a launch relies on: developer switches taken from the arguments, a password line
 * read from a stream or terminal, the layout report line, and the socket through which a second
 * launch reaches the first. The parser gets its password reader as a callback, so a test can count
 * the requests. Calls that block run on a second thread while the test thread plays the other
 * side.
 */
#include "app/developeroptions.h"
#include "app/layoutwalk.h"
#include "app/reopenchannel.h"
#include "platform/terminalinput.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class LaunchOptionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void developerOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // a compact picture of what was recognised
        QTest::addColumn<int>("passwordsRead");
        QTest::newRow("none") << QStringList{} << "" << 0;
        // The picture follows the order of the checks in developerOptions(), not that of the
        // arguments.
        QTest::newRow("flags anywhere")
            << QStringList{"x",         "--show-preview", "y",
                           "--ui-test", "--show-visor",   "--demo-transfer"}
            << "ui visor preview demo" << 0;
        // The last field is the key file, empty in password mode, hence the trailing comma.
        QTest::newRow("smoke password")
            << QStringList{"--sftp-smoke", "h:2222", "ana"} << "smoke(h:2222,ana,pw,)" << 1;
        QTest::newRow("smoke too short") << QStringList{"--sftp-smoke", "h"} << "" << 0;
        QTest::newRow("smoke key")
            << QStringList{"--sftp-smoke-key", "h", "ana", "/k"} << "smoke(h,ana,key,/k)" << 0;
        // The key file is required here, so two values give no smoke test and no password is asked
        // for.
        QTest::newRow("key mode needs three")
            << QStringList{"--sftp-smoke-key", "h", "ana"} << "" << 0;
        // The second switch merely selects key mode; the three values are still those after
        // --sftp-smoke.
        QTest::newRow("key word anywhere makes key mode")
            << QStringList{"--sftp-smoke", "h", "ana", "/k", "--sftp-smoke-key"}
            << "smoke(h,ana,key,/k)" << 0;
        QTest::newRow("show-sftp")
            << QStringList{"--show-sftp", "h", "ana"} << "sftp(h,ana,pw)" << 1;
        QTest::newRow("show-sftp too short") << QStringList{"--show-sftp", "h"} << "" << 0;
        QTest::newRow("case matters") << QStringList{"--UI-TEST", "--ui-test=1"} << "" << 0;
    }
    void developerOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QFETCH(int, passwordsRead);
        int reads = 0;
        const DeveloperOptions o = DeveloperOptions::parse(QStringList{"talvorandix"} + arguments,
                                                           [&reads] {
                                                               // Gives pw1, pw2 and so on, which the picture cuts
                                                               // to "pw" so that the text does not depend on the
                                                               // number of reads.
                                                               return QString("pw%1").arg(++reads);
                                                           });
        QStringList picture;
        if (o.sftpSmoke)
            picture << QString("smoke(%1,%2,%3,%4)")
                           .arg(o.sftpSmoke->hostAndPort, o.sftpSmoke->user,
                                o.sftpSmoke->keyMode ? "key" : o.sftpSmoke->password.left(2),
                                o.sftpSmoke->keyFile);
        if (o.uiTest)
            picture << "ui";
        if (o.showVisor)
            picture << "visor";
        if (o.showSftp)
            picture << QString("sftp(%1,%2,%3)")
                           .arg(o.showSftp->host, o.showSftp->user, o.showSftp->password.left(2));
        if (o.showPreview)
            picture << "preview";
        if (o.demoTransfer)
            picture << "demo";
        QCOMPARE(picture.join(' '), expected);
        QCOMPARE(reads, passwordsRead);
        // any() must be true exactly when something was recognised.
        QCOMPARE(o.any(), !expected.isEmpty());
    }

    void secretLineFromAPipe()
    {
        FILE *in = std::tmpfile();
        // The first line ends in CR LF and the second in LF alone; both endings are stripped, and
        // a read at the end of the file gives an empty string.
        std::fputs("s3cret pass\r\nnext\n", in);
        std::rewind(in);
        QCOMPARE(TerminalInput::readSecretLine(in), QString("s3cret pass"));
        QCOMPARE(TerminalInput::readSecretLine(in), QString("next"));
        QCOMPARE(TerminalInput::readSecretLine(in), QString());
        std::fclose(in);
    }

    // On a terminal the typed password is not echoed, and the terminal is left as found.
    void secretLineFromATerminalIsNotEchoed()
    {
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            QSKIP("no pseudo-terminal available");
        FILE *in = fdopen(slave, "r");
        QString line;
        // The read blocks until a whole line is typed, so it needs its own thread.
        std::thread reader([&] { line = TerminalInput::readSecretLine(in); });
        termios mode{};
        // Typing must wait until echo is off; text written earlier would be echoed by the terminal
        // and fail the check below.
        QTRY_VERIFY(tcgetattr(slave, &mode) == 0 && !(mode.c_lflag & ECHO));
        QCOMPARE(::write(master, "hunter22\n", 9), ssize_t(9));
        // Joined before the line is compared, since the other thread writes to it.
        reader.join();
        QCOMPARE(line, QString("hunter22"));

        // With nothing echoed a blocking read could wait for ever. Now it may return -1, which the
        // max() below turns into an empty array.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        char shown[256];
        const ssize_t n = ::read(master, shown, sizeof shown);
        QVERIFY(!QByteArray(shown, int(std::max<ssize_t>(n, 0))).contains("hunter22"));
        QVERIFY(tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO));
        std::fclose(in);
        ::close(master);
    }

    void reportLine()
    {
        LayoutWalk::State s;
        s.left = 410;
        s.right = 409;
        s.leftSidebar = -1;
        s.rightSidebar = 180;
        s.preview = true;
        s.outer = 1;
        s.inner = 2;
        // The fields not set above, sidebars and single, must print as false, and a width of -1 is
        // printed unchanged.
        QCOMPARE(LayoutWalk::reportLine("abrir-ojo", s),
                 QString("UITEST abrir-ojo: left=410 right=409 lsb=-1 rsb=180 sidebars=false "
                         "preview=true single=false outer=1 inner=2"));
        QCOMPARE(LayoutWalk::stepNames().size(), 10);
    }

    void secondLaunchReachesTheFirst()
    {
        const QString name = TestSupport::root() + "/reopen.sock";
        // Nobody listens yet, so the request must report failure.
        QVERIFY(!ReopenChannel::askRunningInstance(name, 200));
        ReopenChannel channel;
        int reopened = 0;
        QVERIFY(channel.claim(name));
        QVERIFY(channel.listen(name, [&reopened] { ++reopened; }));
        // The asking side blocks, so it runs on a worker while this loop serves.
        bool answered = false;
        std::thread asker([&] { answered = ReopenChannel::askRunningInstance(name, 3000); });
        // Polling runs the event loop that serves the request. Joining first would stop this loop
        // while the asker waits for its answer.
        QTRY_COMPARE(reopened, 1);
        asker.join();
        QVERIFY(answered);
    }

    // A socket file left by a crashed instance does not stop the next one from listening.
    void staleSocketIsReplaced()
    {
        const QString name = TestSupport::root() + "/stale.sock";
        // A plain file takes the place of the leftover socket; claim() and then listen() must
        // succeed despite it.
        QVERIFY(TestSupport::writeFile(name, "left over"));
        ReopenChannel channel;
        QVERIFY(channel.claim(name));
        QVERIFY(channel.listen(name, [] {}));
    }
};

TX_TEST_MAIN_GUI(LaunchOptionsTest)
#include "tst_launchoptions.moc"
