/*
 * Exercises the file viewer and info windows end to end, along with the helpers that read, decode,
 * dump and lay out a file's bytes. The helper tests call ViewerContent, ViewerDocument and
 * permissionsText directly on table rows. The window tests write a file into a temporary folder,
 * open it through the controllers' static show functions and read back what the widgets hold.
 * Viewers appear and switch modes asynchronously, so the tests poll through the event loop before
 * looking at them. The lists of open windows are shared by all tests, so a test that opens a
 * window has to see it gone before the next one counts.
 */
#include "model/fileitem.h"
#include "model/foldersizecache.h"
#include "model/l10n.h"
#include "platform/blockingthreads.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "tools/windows/infowindowcontroller.h"
#include "tools/windows/internalviewerwindowcontroller.h"
#include "tools/windows/viewercontent.h"
#include "tools/windows/viewerdocument.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

// Qt Test calls the private slots in the order they are declared and feeds each test from the slot
// of the same name ending in _data. That order matters here, because the last test quits the
// application and then leaves windows open.
class ViewerWindowsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // init and cleanup run around every test function and also around each data row, so two rows
    // of one test do not share a folder.
    void init();
    void cleanup();

    void hexDump_data();
    void hexDump();
    void textDecoding_data();
    void textDecoding();
    void readStartLimits();
    void nonRegularFilesNeverBlock();
    void viewerShowsAndIsReleased();
    void labelShowsTheKeptSize_data();
    void labelShowsTheKeptSize();
    void viewerModes_data();
    void viewerModes();
    void blocksHoldWholeLinesOrPieces_data();
    void blocksHoldWholeLinesOrPieces();
    void viewerOfALongLine();
    void manyLinesStayWithinTheirBound_data();
    void manyLinesStayWithinTheirBound();
    void closingOrQuittingStopsTheBuild();
    void dumpLinesFitTheWindow();
    void permissionsText_data();
    void permissionsText();
    void infoRows();
    void folderSizeFollowsTheNotification();
    void kindFollowsTheInterfaceLanguage_data();
    void kindFollowsTheInterfaceLanguage();
    void windowsCloseWhenTheApplicationQuits(); // last: it leaves windows open

private:
    QString path(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    // Opens a viewer on the file as the pane does and waits for its window.
    [[nodiscard]] InternalViewerWindowController *open(const QString &rel, int timeoutMs = 10000);
    // Replaced by init for each test or row; the old QTemporaryDir removes its folder as it is
    // destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Compares the list's size with the one before the call and takes the last entry as the new
// viewer. A timeout, or a viewer that is not loaded or not visible, gives nullptr, so callers
// check the pointer before using it. The list keeps ownership: the pointer is good only until the
// window closes.
InternalViewerWindowController *ViewerWindowsTest::open(const QString &rel, int timeoutMs)
{
    const size_t before = InternalViewerWindowController::viewers().size();
    InternalViewerWindowController::show(PathCodec::toUrl(path(rel)));
    if (!QTest::qWaitFor([&] { return InternalViewerWindowController::viewers().size() > before; },
                         timeoutMs))
        return nullptr;
    InternalViewerWindowController *viewer = InternalViewerWindowController::viewers().back().get();
    return viewer->isLoaded() && viewer->window()->isVisible() ? viewer : nullptr;
}

namespace {

// The lines the view shows, however its blocks hold them.
QStringList shownLines(const QPlainTextEdit *view)
{
    const QString text = view->toPlainText();
    // Splitting an empty string would give one empty line, while an empty view has to count as
    // none.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Reads one figure from the process status that Linux provides. For a line such as "VmRSS:    1234
// kB" and the field "VmRSS:", the rest is trimmed to "1234 kB" and its first word gives 1234. The
// result is -1 if the file cannot be opened or has no such line.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

// Pins the interface to English, since the tests compare whole labels such as "6 bytes" and
// "Viewer: a.txt". The reset follows the write so that the new setting is taken up. A test that
// changes the language has to put 2 back, as this runs once for the whole program.
void ViewerWindowsTest::initTestCase()
{
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), 2);
    L10n::resetForTesting();
}

void ViewerWindowsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root() + QStringLiteral("/view-XXXXXX"));
    QVERIFY(m_dir->isValid());
}

void ViewerWindowsTest::cleanup()
{
    // A failed test leaves no window for the next one; the last leaves its own on purpose.
    if (qstrcmp(QTest::currentTestFunction(), "windowsCloseWhenTheApplicationQuits") != 0)
        InternalViewerWindowController::closeAll();
}

void ViewerWindowsTest::hexDump_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    // The length is given because the fifth byte is zero: without it the array would end after
    // "ABC\n".
    const QByteArray ten("ABC\n\x00\x01\x02\x03\x04\x05", 10);
    QTest::newRow("ten bytes, padded, dots for the rest")
        << ten << 1
        << QStringLiteral("00000000  41 42 43 0a 00 01 02 03 04 05                    ABC·······")
        << QString();
    // 16 bytes fill the first line and the other 3 start a second one at offset 0x10. The tilde
    // and the space print as themselves, while 0x7f becomes a dot.
    QTest::newRow("a full line and a short one")
        << QByteArray("0123456789abcdef~ \x7f", 19) << 2
        << QStringLiteral(
               "00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef")
        << QStringLiteral("00000010  7e 20 7f                                         ~ ·");
    // 1,048,576 bytes at 16 a line make 65,536 lines, the last starting at 1,048,560, which is
    // 0xffff0. One line more, as in the next row, is the note.
    QTest::newRow("exactly 1 MiB: no note")
        << QByteArray(1 << 20, 'z') << 65536 << QString() << QStringLiteral("000ffff0  ");
    QTest::newRow("2 MiB: cut with the note") << QByteArray(2 << 20, 'z') << 65537 << QString()
                                              << QStringLiteral("… (dump limited to 1 MB)");
    QTest::newRow("empty") << QByteArray() << 0 << QString() << QString();
}

void ViewerWindowsTest::hexDump()
{
    QFETCH(QByteArray, data);
    QFETCH(int, lines);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const QString dump = ViewerContent::hexDump(data);
    // A newline at the end would make the split below count an extra empty line.
    QVERIFY(!dump.endsWith(QLatin1Char('\n')));
    const QStringList split = dump.isEmpty() ? QStringList() : dump.split(QLatin1Char('\n'));
    QCOMPARE(split.size(), lines);
    if (!first.isEmpty())
        QCOMPARE(split.first(), first);
    // The first line is compared whole but the last only by its beginning, so a row can give just
    // an offset. An empty string in either column skips that check.
    if (!last.isEmpty())
        QVERIFY2(split.last().startsWith(last), qPrintable(split.last()));
}

void ViewerWindowsTest::textDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("expected");
    QTest::newRow("utf-8") << QByteArray("año €") << false << QStringLiteral("año €");
    // 0xf1 would start a longer UTF-8 sequence, but "o" cannot continue it. The bytes are
    // therefore not UTF-8, and each becomes the Latin-1 character of its value.
    QTest::newRow("latin-1 fallback") << QByteArray("a\xf1o") << false << QStringLiteral("año");
    // The euro sign takes three bytes and only two are here. Since the data is marked as cut, the
    // unfinished character is dropped and the rest still counts as UTF-8.
    QTest::newRow("cut inside a character at the limit")
        << QByteArray("ok \xe2\x82") << true << QStringLiteral("ok ");
    QTest::newRow("cut right after a character")
        << QByteArray("ok \xe2\x82\xac") << true << QStringLiteral("ok €");
    // The same five bytes as in the cut row, but marked as complete: now the unfinished end makes
    // all of it Latin-1, giving five characters instead of three.
    QTest::newRow("an incomplete end of a whole file is not text")
        << QByteArray("ok \xe2\x82") << false << QString::fromLatin1("ok \xe2\x82");
}

void ViewerWindowsTest::textDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, truncated);
    QFETCH(QString, expected);
    QCOMPARE(ViewerContent::text(data, truncated), expected);
}

void ViewerWindowsTest::readStartLimits()
{
    const qint64 limit = ViewerContent::keptBytes;
    // A file of just the kept size is whole: the truncated flag needs at least one byte beyond it.
    QByteArray exact(limit, 'a');
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("exact")), exact));
    ViewerContent::Start start = ViewerContent::readStart(path(QStringLiteral("exact")));
    QCOMPARE(start.data.size(), limit);
    QVERIFY(!start.truncated);

    // A UTF-8 text whose cut falls inside "€" (three bytes) at the 4 MiB mark.
    QByteArray longer(limit - 1, 'a');
    longer += "\xe2\x82\xac tail";
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("longer")), longer));
    start = ViewerContent::readStart(path(QStringLiteral("longer")));
    QCOMPARE(start.data.size(), limit);
    QVERIFY(start.truncated);
    const QString text = ViewerContent::text(start.data, start.truncated);
    QCOMPARE(text.size(), limit - 1);
    // U+00E2 is what the stray first byte would become if the cut text were taken for Latin-1.
    QVERIFY(!text.contains(QChar(0xe2)));

    // A file whose reported size is not what it holds (the kernel's own files say 0) is
    // read to its end.
    start = ViewerContent::readStart(QStringLiteral("/proc/self/status"));
    QVERIFY(start.data.startsWith("Name:"));
    QVERIFY(start.data.contains("\nPid:"));
    QVERIFY(!start.truncated);
}

void ViewerWindowsTest::nonRegularFilesNeverBlock()
{
    // Each path would trouble a plain read in its own way: opening a FIFO that has no writer waits
    // for one, /dev/zero has no end, one path does not exist and the last is a folder. readStart
    // runs on the test's own thread here, so a wait inside it would hold up the whole test.
    const QString fifo = path(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(PathCodec::encode(fifo).constData(), 0600) == 0);
    QElapsedTimer timer;
    timer.start();
    for (const QString &p :
         {fifo, QStringLiteral("/dev/zero"), path(QStringLiteral("gone")), m_dir->path()}) {
        const ViewerContent::Start start = ViewerContent::readStart(p);
        QVERIFY2(start.data.isEmpty(), qPrintable(p));
        // The same path goes through the window route too, and none of the four may leave a viewer
        // in the list.
        InternalViewerWindowController::show(PathCodec::toUrl(p));
    }
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(InternalViewerWindowController::viewers().empty());
}

void ViewerWindowsTest::viewerShowsAndIsReleased()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("a.txt")), QByteArray("ABC\n\x00\x01", 6)));
    // Two views of one file are two windows; each appears once its file is read.
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("a.txt"))));
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("a.txt"))));
    // A reference to the live list, not a copy, so the polling checks below see windows come and
    // go.
    const auto &viewers = InternalViewerWindowController::viewers();
    QTRY_COMPARE(viewers.size(), size_t(2));
    InternalViewerWindowController *viewer = viewers.front().get();
    QVERIFY(viewers.back().get() != viewer);
    QVERIFY(viewer->isLoaded());
    QVERIFY(viewer->window()->isVisible());
    QCOMPARE(viewer->window()->windowTitle(), QStringLiteral("Viewer: a.txt"));
    QCOMPARE(viewer->infoLabel()->text(), QStringLiteral("6 bytes"));
    // Text first, whatever the bytes.
    QVERIFY(viewer->textButton()->isChecked());
    QCOMPARE(viewer->textView()->toPlainText(), QString::fromLatin1("ABC\n\x00\x01", 6));
    // The click only starts the switch. The view's text may be read once isShowingMode is true,
    // which needs the event loop to run in between.
    QTest::mouseClick(viewer->hexButton(), Qt::LeftButton);
    QTRY_VERIFY(viewer->isShowingMode());
    QCOMPARE(viewer->textView()->toPlainText(),
             QStringLiteral("00000000  41 42 43 0a 00 01                                ABC···"));
    QTest::mouseClick(viewer->textButton(), Qt::LeftButton);
    QTRY_VERIFY(viewer->isShowingMode());
    QVERIFY(viewer->textView()->toPlainText().startsWith(QStringLiteral("ABC")));

    // Taken before closing, because the controller goes with its window and its pointer must not
    // be used afterwards. The QPointer turns null when the widget is destroyed, so the check below
    // tells a deleted window from a hidden one.
    QPointer<QWidget> window = viewer->window();
    window->close();
    QTRY_COMPARE(viewers.size(), size_t(1));
    QVERIFY(!window);
    // The list now holds only the second viewer, so front() is a different controller from the one
    // tested above.
    viewers.front()->window()->close();
    QTRY_VERIFY(viewers.empty());
}

void ViewerWindowsTest::labelShowsTheKeptSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("label");
    const qint64 limit = ViewerContent::keptBytes;
    // Sizes are shown in decimal units: 4 MiB is 4,194,304 bytes, hence 4.2 MB.
    QTest::newRow("exactly 4 MiB: whole") << limit << "4.2 MB";
    QTest::newRow("one byte more: cut") << limit + 1 << "4.2 MB (showing beginning only)";
    // The file holds 12,582,912 bytes, which would read 12.6 MB; the label gives the part that is
    // kept instead.
    QTest::newRow("three times as much: the kept size")
        << 3 * limit << "4.2 MB (showing beginning only)";
    // The cast is needed because Qt Test checks each value against its column's type, and a plain
    // 0 is an int.
    QTest::newRow("empty") << qint64(0) << "0 bytes";
}

void ViewerWindowsTest::labelShowsTheKeptSize()
{
    QFETCH(qint64, size);
    QFETCH(QString, label);
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("f")), QByteArray(size, 'a')));
    InternalViewerWindowController *viewer = open(QStringLiteral("f"));
    QVERIFY(viewer);
    QCOMPARE(viewer->infoLabel()->text(), label);
    QCOMPARE(viewer->truncated(), size > ViewerContent::keptBytes);
    // Closing is finished only when the list is empty; waiting for that here lets the next row
    // start from no viewers.
    viewer->window()->close();
    QTRY_VERIFY(InternalViewerWindowController::viewers().empty());
}

void ViewerWindowsTest::viewerModes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // the start of the text view
    QTest::addColumn<int>("hexLines");
    QTest::addColumn<QString>("firstHex");
    QTest::addColumn<QString>("lastHex"); // the start of the dump's last line
    const QByteArray ten("ABC\n\x00\x01\x02\x03\x04\x05", 10);
    QTest::newRow("ten bytes") << ten << QString::fromLatin1(ten) << 1
                               << QStringLiteral("00000000  41 42 43 0a 00 01 02 03 04 05       "
                                                 "             ABC·······")
                               << QString();
    QTest::newRow("latin-1 text") << QByteArray("a\xf1o\n") << QStringLiteral("año\n") << 1
                                  << QString() << QString();
    // The file is two bytes over the limit and its kept part ends with 0xe2 alone. The text view
    // must drop that byte, and the dump, which stops after 1 MiB, has 65,536 lines and the note.
    QTest::newRow("a cut inside a UTF-8 character drops it")
        << QByteArray(ViewerContent::keptBytes - 1, 'a') + "\xe2\x82\xac" << QStringLiteral("aaa")
        << 65537 << QString() << QStringLiteral("… (dump limited to 1 MB)");
    QTest::newRow("exactly 1 MiB: no note") << QByteArray(1 << 20, 'z') << QStringLiteral("zzz")
                                            << 65536 << QString() << QStringLiteral("000ffff0  ");
    QTest::newRow("2 MiB: the note") << QByteArray(2 << 20, 'z') << QStringLiteral("zzz") << 65537
                                     << QString() << QStringLiteral("… (dump limited to 1 MB)");
}

void ViewerWindowsTest::viewerModes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, hexLines);
    QFETCH(QString, firstHex);
    QFETCH(QString, lastHex);
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("f")), bytes));
    InternalViewerWindowController *viewer = open(QStringLiteral("f"));
    QVERIFY(viewer);
    QVERIFY(viewer->textButton()->isChecked());
    const QString shown = viewer->textView()->toPlainText();
    QVERIFY2(shown.startsWith(text), qPrintable(shown.left(40)));
    QVERIFY(!shown.contains(QChar(0xe2))); // never a character decoded as Latin-1 by mistake

    QTest::mouseClick(viewer->hexButton(), Qt::LeftButton);
    // Building a long dump takes longer than a short one, hence more time than the default for the
    // larger rows.
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isShowingMode(), 10000);
    const QStringList lines = shownLines(viewer->textView());
    QCOMPARE(lines.size(), hexLines);
    if (!firstHex.isEmpty())
        QCOMPARE(lines.first(), firstHex);
    if (!lastHex.isEmpty())
        QVERIFY2(lines.last().startsWith(lastHex), qPrintable(lines.last()));

    // Every switch shows the other mode from its beginning.
    viewer->textView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QTest::mouseClick(viewer->textButton(), Qt::LeftButton);
    QTRY_VERIFY(viewer->isShowingMode());
    QTest::mouseClick(viewer->hexButton(), Qt::LeftButton);
    QTRY_VERIFY(viewer->isShowingMode());
    // The dump was left at its end two switches ago, so 0 here means the position was reset and
    // not merely untouched. For a dump that fits the window the check holds trivially.
    QCOMPARE(viewer->textView()->verticalScrollBar()->value(), 0);
    viewer->window()->close();
    QTRY_VERIFY(InternalViewerWindowController::viewers().empty());
}

void ViewerWindowsTest::blocksHoldWholeLinesOrPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("blocks"); // "|" stands for a line separator in a block
    QTest::addColumn<QList<bool>>("continued");
    const qsizetype limit = ViewerDocument::maxBlockLength;
    // Lengths chosen around the block limit. x, a blank and y come to limit + 53 characters, too
    // many for one block, while x and the blank alone are limit - 47. z fills a block exactly, and
    // a leaves room for one more UTF-16 unit.
    const QString x(limit - 48, u'x'), y(100, u'y'), z(limit, u'z'), a(limit - 1, u'a');
    const QString half(limit / 2, u'h');
    const QString smile = QStringLiteral("\U0001F600");
    // The newline at the end opens an empty last line, which is why the block ends with a
    // separator.
    QTest::newRow("short lines share a block")
        << QStringLiteral("a\nb\n") << QStringList{"a|b|"} << QList<bool>{false};
    // The pair "\r\n" is one line end, not two; a lone "\r" and U+2029 are one each.
    QTest::newRow("every kind of line end")
        << QStringLiteral("a\r\nb\rc\u2029d") << QStringList{"a|b|c|d"} << QList<bool>{false};
    QTest::newRow("a block ends before the line that would overfill it")
        << half + u'\n' + half + u'\n' + QStringLiteral("c") << QStringList{half, half + "|c"}
        << QList<bool>{false, false};
    // The long line shares no block with its neighbours, so "s" and "end" stand alone. Only its
    // second piece, y, is marked as continuing the block before it.
    QTest::newRow("a long line breaks after its last blank near the limit")
        << QStringLiteral("s\n") + x + u' ' + y + QStringLiteral("\nend")
        << QStringList{"s", x + u' ', y, "end"} << QList<bool>{false, false, true, false};
    // 2 x limit + 2 characters without a blank give two full blocks and a remainder of two.
    QTest::newRow("no blank: cut at the limit")
        << z + z + QStringLiteral("zz") << QStringList{z, z, "zz"}
        << QList<bool>{false, true, true};
    // One unit is left in the first block but the emoji needs two. It moves to the next block as a
    // whole, since half a pair is not a character.
    QTest::newRow("a surrogate pair stays whole")
        << a + smile + QStringLiteral("b") << QStringList{a, smile + QStringLiteral("b")}
        << QList<bool>{false, true};
    QTest::newRow("the text's own line separator is kept")
        << QStringLiteral("a\u2028b\nc") << QStringList{"a|b|c"} << QList<bool>{false};
}

void ViewerWindowsTest::blocksHoldWholeLinesOrPieces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, blocks);
    QFETCH(QList<bool>, continued);
    // Built directly on the test's own thread, with no window or pool involved, so the blocks can
    // be walked at once.
    const auto document = ViewerDocument::build(text, QFont(), true, QThread::currentThread());
    QStringList gotBlocks;
    QList<bool> gotContinued;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        gotBlocks << QString(block.text()).replace(QChar::LineSeparator, u'|');
        // The user state marks a block that goes on with the line of the block before it. Without
        // that mark a copy could not tell a piece of a long line from a new line.
        gotContinued << (block.userState() == ViewerDocument::continuedLine);
    }
    QCOMPARE(gotBlocks, blocks);
    QCOMPARE(gotContinued, continued);
    // A copy of everything gives the text back, with "\n" for each line end.
    QString expected = text;
    // The pair goes first: replacing "\r" before it would turn each "\r\n" into two newlines.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(u'\r', u'\n')
        .replace(QChar::ParagraphSeparator, u'\n');
    // characterCount includes the separator that ends the document's last block, which is not part
    // of the text, hence the - 1.
    QCOMPARE(ViewerDocument::text(*document, 0, document->characterCount() - 1), expected);
}

void ViewerWindowsTest::viewerOfALongLine()
{
    // Minified JSON: 300 KiB on one line without a blank.
    QByteArray json;
    // Each record carries the length so far as its id, so no two are alike and a piece lost or
    // moved by the copy would show.
    while (json.size() < 300 * 1024)
        json += "{\"id\":" + QByteArray::number(json.size()) + ",\"tags\":[\"a\",\"b\"]},";
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("min.json")), json));
    InternalViewerWindowController *viewer = open(QStringLiteral("min.json"));
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer->window()));
    const QTextDocument *document = viewer->textView()->document();
    // 300 KiB in more than 100 blocks means fewer than about 3,100 characters in each, so a much
    // larger maxBlockLength would fail here.
    QVERIFY(document->blockCount() > 100);
    // A block's length counts its closing separator, so a full block measures one more than the
    // limit.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        QVERIFY(block.length() <= ViewerDocument::maxBlockLength + 1);

    // A copy of everything, by keys, is the file's one line again.
    viewer->textView()->setFocus();
    QTest::keyClick(viewer->textView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(viewer->textView(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(json));
    viewer->window()->close();
    QTRY_VERIFY(InternalViewerWindowController::viewers().empty());
}

void ViewerWindowsTest::manyLinesStayWithinTheirBound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const qint64 limit = ViewerContent::keptBytes;
    QTest::newRow("4 MiB of empty lines") << QByteArray(limit, '\n');
    QTest::newRow("4 MiB of carriage returns") << QByteArray(limit, '\r');
    QByteArray shortLines;
    shortLines.reserve(limit);
    // Two bytes at a time reach 4 MiB exactly, after 2,097,152 lines, so this file is not cut.
    while (shortLines.size() < limit)
        shortLines += "1\n";
    QTest::newRow("2 M short lines") << shortLines;
    QByteArray numbers;
    numbers.reserve(limit + 16);
    // Runs until the file is at least one byte over the limit, so the cut may fall in the middle
    // of a number. The 16 spare bytes reserved above leave room for the last one.
    for (int i = 1; numbers.size() < limit + 1; ++i)
        numbers += QByteArray::number(i) + '\n';
    QTest::newRow("a list of numbers, cut") << numbers;
    // U+2029 takes three bytes, and 4,194,304 is 3 x 1,398,101 + 1. The kept part therefore ends
    // with a lone first byte, which decoding has to drop.
    QByteArray separators;
    separators.reserve(limit + 3);
    while (separators.size() <= limit)
        separators += "\xe2\x80\xa9";
    QTest::newRow("paragraph separators, cut") << separators;
}

void ViewerWindowsTest::manyLinesStayWithinTheirBound()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("lines")), bytes));
    const QByteArray kept = bytes.left(ViewerContent::keptBytes);
    bytes = {};
    // The high-water mark of this process starts again from here.
    const bool measures = TestSupport::addressSpaceLimitsApply
                          && QFile::exists(QStringLiteral("/proc/self/clear_refs"));
    // Memory is measured only where the kernel lets the peak be reset and TestSupport says such
    // limits apply; the other checks run everywhere. QFile buffers the "5", and it reaches the
    // kernel when the object is destroyed at the end of this block. The block must therefore close
    // before the baseline is read.
    if (measures) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        QVERIFY(clear.open(QIODevice::WriteOnly));
        QVERIFY(clear.write("5") == 1);
    }
    const qint64 before = statusKiB("VmRSS:");
    InternalViewerWindowController *viewer = open(QStringLiteral("lines"), 20000);
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer->window()));
    // repaint works at once instead of queueing an event, so the layout of the first and then the
    // last lines has been done, and paid for, before the peak is read.
    viewer->textView()->viewport()->repaint();
    viewer->textView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    viewer->textView()->viewport()->repaint();
    QTest::mouseClick(viewer->hexButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isShowingMode(), 20000);
    viewer->textView()->viewport()->repaint();

    // A few thousand blocks, not one per line: each block is at least half full.
    const QTextDocument *hex = viewer->textView()->document();
    // If blocks are at least half full, there are at most 2 x characters / maxBlockLength of them;
    // the 2 allows for rounding and a short last block. One block per line would go far beyond
    // that: 4 MiB of empty lines has about as many lines as characters.
    QVERIFY2(hex->blockCount() <= 2 * hex->characterCount() / ViewerDocument::maxBlockLength + 2,
             qPrintable(QString::number(hex->blockCount())));
    QTest::mouseClick(viewer->textButton(), Qt::LeftButton);
    QTRY_VERIFY(viewer->isShowingMode());
    const QTextDocument *text = viewer->textView()->document();
    QVERIFY2(text->blockCount() <= 2 * text->characterCount() / ViewerDocument::maxBlockLength + 2,
             qPrintable(QString::number(text->blockCount())));
    if (measures) {
        // VmHWM is the highest resident size since the reset, so it also counts memory that was
        // freed again in between. Each row keeps 4 MiB, which allows a growth of 256 MiB.
        const qint64 grewKiB = statusKiB("VmHWM:") - before;
        QVERIFY2(grewKiB * 1024 < 64 * kept.size(),
                 qPrintable(QStringLiteral("%1 MiB").arg(grewKiB / 1024)));
    }
    // Every line of the file is there.
    const QString original = ViewerContent::text(kept, true);
    // Starts at 1 because n line ends separate n + 1 lines. A "\r" counts only when no "\n"
    // follows, so in "a\r\nb\rc" the first pair adds one and the lone "\r" another, giving three
    // lines.
    qsizetype lines = 1;
    for (qsizetype i = 0; i < original.size(); ++i) {
        const QChar c = original.at(i);
        lines += c == u'\n' || c == QChar::ParagraphSeparator
                 || (c == u'\r' && (i + 1 == original.size() || original.at(i + 1) != u'\n'));
    }
    // toPlainText returns "\n" both between blocks and for the separators inside them, so the
    // count does not depend on how the lines were grouped.
    QCOMPARE(viewer->textView()->toPlainText().count(u'\n') + 1, lines);
    viewer->window()->close();
    QTRY_VERIFY(InternalViewerWindowController::viewers().empty());
}

void ViewerWindowsTest::closingOrQuittingStopsTheBuild()
{
    // A file whose document takes a moment to build.
    QByteArray numbers;
    for (int i = 1; numbers.size() < ViewerContent::keptBytes; ++i)
        numbers += QByteArray::number(i) + '\n';
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("n.txt")), numbers));
    InternalViewerWindowController *viewer = open(QStringLiteral("n.txt"));
    QVERIFY(viewer);
    // No wait for isShowingMode here: the window has to close while the dump may still be under
    // construction.
    QTest::mouseClick(viewer->hexButton(), Qt::LeftButton);
    viewer->window()->close();
    QTRY_VERIFY(InternalViewerWindowController::viewers().empty());
    // An empty list shows only that the window is gone; the idle pool shows that its work has
    // ended as well.
    QVERIFY(BlockingThreads::shared().waitForIdle(std::chrono::milliseconds(1000)));

    // Reads and builds still running when the application quits are dropped with their
    // windows: the application's end, which waits for the pool, does not wait for them.
    for (int i = 0; i < 4; ++i)
        InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("n.txt"))));
    QElapsedTimer clock;
    clock.start();
    // quit has no effect before exec is running. The zero timer fires from inside the loop, right
    // after it starts.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY(BlockingThreads::shared().waitForIdle(std::chrono::milliseconds(1500)));
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    // Lets results that were already on their way be delivered; none of them may open a window
    // after the quit.
    QTest::qWait(50);
    QVERIFY(InternalViewerWindowController::viewers().empty());
}

void ViewerWindowsTest::dumpLinesFitTheWindow()
{
    // 200 times "w " is 400 bytes on one line: long enough to wrap as text, and 400 / 16 = 25
    // lines as a dump.
    QVERIFY(
        TestSupport::writeFile(path(QStringLiteral("words.txt")),
                               QString(200, u'w').replace(u'w', QStringLiteral("w ")).toUtf8()));
    InternalViewerWindowController *viewer = open(QStringLiteral("words.txt"));
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer->window()));
    QPlainTextEdit *view = viewer->textView();
    // The editor lays out a block when it needs to show it, so lineCount means something only
    // after a paint.
    view->viewport()->repaint();
    QVERIFY(view->document()->firstBlock().layout()->lineCount() > 1); // text wraps

    QTest::mouseClick(viewer->hexButton(), Qt::LeftButton);
    QTRY_VERIFY(viewer->isShowingMode());
    // Asked for again after the switch, so the checks do not depend on the viewer keeping the same
    // widget.
    view = viewer->textView();
    view->viewport()->repaint();
    QCOMPARE(shownLines(view).size(), 25);
    // The whole dump sits in one block: 25 lines of 75 characters and 24 separators, 1,899 in all.
    // If any line wrapped, the layout would count more than 25. A maxBlockLength below that size
    // would split the dump and fail here too.
    QCOMPARE(view->document()->firstBlock().layout()->lineCount(), 25); // one line each
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0); // all 16 bytes and their text seen
    viewer->window()->close();
    QTRY_VERIFY(InternalViewerWindowController::viewers().empty());
}

void ViewerWindowsTest::permissionsText_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("expected");
    QTest::newRow("755") << 0755u << "ana"
                         << "rwxr-xr-x (755) · ana";
    // The leading 4 is the setuid bit. The letters still show a plain "x" for the owner where ls
    // would show "s".
    QTest::newRow("setuid shows in the octal only") << 04711u << "root"
                                                    << "rwx--x--x (4711) · root";
    QTest::newRow("no owner name") << 0640u << ""
                                   << "rw-r----- (640) · ?";
}

void ViewerWindowsTest::permissionsText()
{
    QFETCH(uint, mode);
    QFETCH(QString, owner);
    QFETCH(QString, expected);
    InfoWindowController::Facts facts;
    facts.permissions = mode;
    facts.owner = owner;
    QCOMPARE(InfoWindowController::permissionsText(facts), expected);
    // Facts with nothing filled in give a dash instead of a mode made up from zeros.
    QCOMPARE(InfoWindowController::permissionsText({}), QStringLiteral("—"));
}

void ViewerWindowsTest::infoRows()
{
    // 1,234 bytes round to "1 KB" in decimal units. The mode is set explicitly on the next line,
    // because that of a new file depends on the umask of whoever runs the test.
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("notes.txt")), QByteArray(1234, 'x')));
    ::chmod(PathCodec::encode(path(QStringLiteral("notes.txt"))).constData(), 0644);
    const std::optional<FileItem> item = FileItem::fromPath(path(QStringLiteral("notes.txt")));
    QVERIFY(item);
    // Unlike a viewer, an info window is there when show returns, so its rows are read without
    // waiting.
    InfoWindowController *info = InfoWindowController::show(*item);
    QCOMPARE(info->window()->windowTitle(), QStringLiteral("Info: notes.txt"));
    QCOMPARE(info->value(QStringLiteral("Size:")), QStringLiteral("1 KB"));
    QVERIFY(info->value(QStringLiteral("Kind:")).size() > 0);
    // Only the start is compared: the owner's name after the dot depends on the account running
    // the test.
    QVERIFY(info->value(QStringLiteral("Permissions:"))
                .startsWith(QStringLiteral("rw-r--r-- (644) · ")));
    QCOMPARE(info->value(QStringLiteral("Path:")), path(QStringLiteral("notes.txt")));
    const QStringList captions = info->captions();
    QCOMPARE(captions.first(), QStringLiteral("Kind:"));
    QVERIFY(captions.contains(QStringLiteral("Created:"))); // a date, or "Unknown"
    QVERIFY(captions.contains(QStringLiteral("Modified:")));

    QPointer<QWidget> window = info->window();
    window->close();
    QTRY_VERIFY(InfoWindowController::windows().empty());
    QVERIFY(!window);
}

void ViewerWindowsTest::folderSizeFollowsTheNotification()
{
    // The two totals differ, 3,000 and 5 bytes, so a window that took the other folder's result
    // would show the wrong size.
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("one/a")), QByteArray(3000, 'a')));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("two/b")), QByteArray(5, 'b')));
    const FileItem one = *FileItem::fromPath(path(QStringLiteral("one")));
    const FileItem two = *FileItem::fromPath(path(QStringLiteral("two")));
    InfoWindowController *first = InfoWindowController::show(one);
    InfoWindowController *second = InfoWindowController::show(two);
    // The walks may already be done when the windows are filled; either way each ends
    // with its own total.
    QTRY_COMPARE(first->value(QStringLiteral("Size:")), QStringLiteral("3 KB"));
    QTRY_COMPARE(second->value(QStringLiteral("Size:")), QStringLiteral("5 bytes"));

    // A closed window no longer listens: later notifications reach only the open one.
    first->window()->close();
    QTRY_COMPARE(InfoWindowController::windows().size(), size_t(1));
    // Drops the total of 5 bytes kept for this folder. Otherwise the third window could show it at
    // once, and the new file would not be counted.
    FolderSizeCache::shared().invalidate(PathCodec::toUrl(path(QStringLiteral("two"))));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("two/c")), QByteArray(10, 'c')));
    InfoWindowController *third = InfoWindowController::show(two);
    // Checked without waiting: the placeholder must be there before the event loop gets a chance
    // to deliver the new total.
    QCOMPARE(third->value(QStringLiteral("Size:")), QStringLiteral("Calculating…"));
    QTRY_COMPARE(third->value(QStringLiteral("Size:")), QStringLiteral("15 bytes"));
    // No wait here either. The notification that brought 5 + 10 = 15 bytes to one window must have
    // reached the other one on that folder as well.
    QCOMPARE(second->value(QStringLiteral("Size:")), QStringLiteral("15 bytes"));
    second->window()->close();
    third->window()->close();
    QTRY_VERIFY(InfoWindowController::windows().empty());
}

void ViewerWindowsTest::kindFollowsTheInterfaceLanguage_data()
{
    QTest::addColumn<bool>("spanish");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("kind");
    // The system's locale is the other language each time: the interface's must win.
    QTest::newRow("Spanish folder") << true << "folder"
                                    << "Tipo:"
                                    << "carpeta";
    QTest::newRow("Spanish text") << true << "notes.txt"
                                  << "Tipo:"
                                  << "documento de texto sencillo";
    QTest::newRow("English folder") << false << "folder"
                                    << "Kind:"
                                    << "folder";
    QTest::newRow("English text") << false << "notes.txt"
                                  << "Kind:"
                                  << "plain text document";
}

void ViewerWindowsTest::kindFollowsTheInterfaceLanguage()
{
    QFETCH(bool, spanish);
    QFETCH(QString, entry);
    QFETCH(QString, caption);
    QFETCH(QString, kind);
    QVERIFY(TestSupport::makeTree(m_dir->path(),
                                  {QStringLiteral("folder/"), QStringLiteral("notes.txt")}));
    // 1 selects Spanish and 2 English, whatever the system's locale says.
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), spanish ? 1 : 2);
    L10n::resetForTesting();
    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // setDefault changes it.
    const QLocale before;
    QLocale::setDefault(QLocale(spanish ? QLocale::English : QLocale::Spanish));
    InfoWindowController *info = InfoWindowController::show(*FileItem::fromPath(path(entry)));
    // The value is copied out and the locale and language are restored before any comparison.
    // QCOMPARE returns from the function when it fails, and a restore placed after it would be
    // skipped, leaving later tests in the wrong language.
    const QString shown = info->value(caption);
    QLocale::setDefault(before);
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), 2);
    L10n::resetForTesting();
    QCOMPARE(shown, kind);
    info->window()->close();
    QTRY_VERIFY(InfoWindowController::windows().empty());
}

void ViewerWindowsTest::windowsCloseWhenTheApplicationQuits()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("a.txt")), "abc"));
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("a.txt"))));
    InfoWindowController::show(*FileItem::fromPath(path(QStringLiteral("a.txt"))));
    // Only the viewer needs waiting for, as its file is read first.
    QTRY_VERIFY(!InternalViewerWindowController::viewers().empty());
    QPointer<QWidget> viewerWindow = InternalViewerWindowController::viewers().front()->window();
    QPointer<QWidget> infoWindow = InfoWindowController::windows().front()->window();

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // Plain checks with no polling: both lists must be empty and both widgets destroyed by the
    // time exec returns, since no event loop runs after that in a real program.
    QVERIFY(InternalViewerWindowController::viewers().empty());
    QVERIFY(InfoWindowController::windows().empty());
    QVERIFY(!viewerWindow);
    QVERIFY(!infoWindow);

    // Windows still open when the program ends without quitting must not bring its end
    // down: this test program's exit status tells.
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("a.txt"))));
    InfoWindowController::show(*FileItem::fromPath(path(QStringLiteral("a.txt"))));
    // Waits until the viewer is really open, so that the program ends with one window of each kind
    // alive. cleanup skips this test for the same reason.
    QTRY_VERIFY(!InternalViewerWindowController::viewers().empty());
}

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it has to be
// included below, after the full declaration.
TX_TEST_MAIN(ViewerWindowsTest)
#include "tst_viewerwindows.moc"
