#include "model/fileclipboard.h"
#include "support/testsupport.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>

// The file clipboard on a real X server, with xclip as the other program.
class X11FileClipboardTest : public QObject
{
    Q_OBJECT

    const QList<QUrl> mine{QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/tmp/c.txt")};

    // Runs xclip while our event loop keeps answering the X server (we own the
    // clipboard, so xclip's reads are served by this process).
    QByteArray xclip(const QStringList &args, const QByteArray &input = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start("xclip", QStringList{"-selection", "clipboard"} + args);
        if (!p.waitForStarted())
            return "<no xclip>";
        if (!input.isNull()) {
            p.write(input);
            p.closeWriteChannel();
            // xclip -i forks a server that keeps the selection; its parent ends at once.
            p.setStandardOutputFile(QProcess::nullDevice());
        }
        QDeadlineTimer deadline(10000);
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        if (p.state() != QProcess::NotRunning)
            return "<xclip hung>";
        return p.readAllStandardOutput();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: run through scripts/run-tests.sh (TX_XVFB_DISPLAY unset)");
    }

    void otherProgramsReadTheCut()
    {
        FileClipboard::shared().store(mine, true);
        QCOMPARE(xclip({"-o", "-t", "text/uri-list"}).trimmed(),
                 QByteArray("file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt"));
        QCOMPARE(xclip({"-o", "-t", "x-special/gnome-copied-files"}),
                 QByteArray("cut\nfile:///tmp/a%20b.txt\nfile:///tmp/c.txt"));
        QCOMPARE(xclip({"-o", "-t", "application/x-kde-cutselection"}), QByteArray("1"));
        // Our own write still counts as ours: the paste moves. The X server queued its
        // notice of our write before xclip's requests, which we have answered, so the
        // notice has been handled by now.
        const auto paste = FileClipboard::shared().pasteContents();
        QVERIFY(paste);
        QVERIFY(paste->move);
        QCOMPARE(paste->urls, mine);
    }

    void anotherOwnerEndsTheMove()
    {
        FileClipboard::shared().store(mine, true);
        xclip({"-i", "-t", "text/uri-list"}, "file:///tmp/theirs.txt\r\n");
        QTRY_VERIFY(FileClipboard::shared().pasteContents().has_value()
                    && !FileClipboard::shared().pasteContents()->move);
        QCOMPARE(FileClipboard::shared().pasteContents()->urls,
                 QList<QUrl>{QUrl::fromLocalFile("/tmp/theirs.txt")});

        xclip({"-i"}, "just text");
        QTRY_VERIFY(!FileClipboard::shared().pasteContents().has_value());
        // Taking the clipboard back ends the xclip server.
        FileClipboard::shared().store(mine, false);
    }
};

int main(int argc, char **argv)
{
    TestSupport::isolateEnvironment();
    TestSupport::useXvfbDisplay();
    QGuiApplication app(argc, argv);
    X11FileClipboardTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::finish(QTest::qExec(&tc, argc, argv));
}
#include "tst_x11_fileclipboard.moc"
