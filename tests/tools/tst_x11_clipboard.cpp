/*
 * Checks against a real X server what text recognition leaves on the clipboard, reading it back
 * through xclip as a separate process. The server is named by TX_XVFB_DISPLAY, and without it
 * initTestCase skips the tests.
 */
#include "support/testsupport.h"
#include "toolfixture.h"
#include "tools/clipboardtext.h"
#include "tools/textrecognition.h"

#include <QGuiApplication>
#include <QProcess>

using namespace ToolFixture;

// The recognised texts land on the X11 clipboard, where another program can read them
// after the tool has returned.
class ClipboardTest : public QObject
{
    Q_OBJECT

    QString clipboard()
    {
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-o"});
        // The selection's owner has to answer, so a read can block. After ten seconds a marker is
        // returned that equals none of the expected texts, and the comparison fails.
        if (!xclip.waitForFinished(10000))
            return "<xclip hung>";
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray display = qgetenv("TX_XVFB_DISPLAY");
        if (display.isEmpty())
            QSKIP("needs an X server: run through scripts/run-tests.sh (TX_XVFB_DISPLAY unset)");
        qputenv("DISPLAY", display);
        qunsetenv("WAYLAND_DISPLAY");
    }

    void ocrPutsAllTextsOnTheClipboard()
    {
        auto dir = makeFolder();
        QVERIFY(makeImage(dir->filePath("one.png"), QSize(900, 200), Qt::white, "First note", 64));
        QVERIFY(makeImage(dir->filePath("blank.png"), QSize(300, 200), Qt::white));
        QVERIFY(makeImage(dir->filePath("two.png"), QSize(900, 200), Qt::white, "Second note", 64));
        ToolIO::Capture capture;
        // The blank picture makes the result 1 but leaves no gap: the other two texts are joined
        // by a single empty line.
        QCOMPARE(TextRecognition::ocr({dir->filePath("one.png"), dir->filePath("blank.png"),
                                       dir->filePath("two.png")}),
                 1);
        QCOMPARE(capture.err, QByteArray("blank.png: no text found in the image\n"));
        // xclip's serving child claims the selection a moment after the tool returns.
        QTRY_COMPARE(clipboard(), QString("First note\n\nSecond note"));
    }

    void noTextLeavesTheClipboardAlone()
    {
        // A known text is set and waited for first, so that the last comparison cannot meet a
        // selection still changing hands.
        QVERIFY(ClipboardText::set("kept as it was"));
        QTRY_COMPARE(clipboard(), QString("kept as it was"));
        auto dir = makeFolder();
        QVERIFY(makeImage(dir->filePath("blank.png"), QSize(300, 200), Qt::white));
        ToolIO::Capture capture;
        QCOMPARE(TextRecognition::ocr({dir->filePath("blank.png")}), 1);
        QCOMPARE(clipboard(), QString("kept as it was"));
    }
};

TX_TEST_MAIN_GUI(ClipboardTest)
#include "tst_x11_clipboard.moc"
