#include "model/fileitem.h"
#include "model/foldersizecache.h"
#include "model/l10n.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "tools/infowindowcontroller.h"
#include "tools/internalviewerwindowcontroller.h"
#include "tools/viewercontent.h"
#include "tools/viewerdocument.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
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

class ViewerWindowsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void hexDump_data();
    void hexDump();
    void textDecoding_data();
    void textDecoding();
    void readStartLimits();
    void nonRegularFilesNeverBlock();
    void viewerShowsAndIsReleased();
    void longLinesReachTheViewInShortBlocks_data();
    void longLinesReachTheViewInShortBlocks();
    void viewerOfALongLine();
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
    std::unique_ptr<QTemporaryDir> m_dir;
};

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

void ViewerWindowsTest::hexDump_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    const QByteArray ten("ABC\n\x00\x01\x02\x03\x04\x05", 10);
    QTest::newRow("ten bytes, padded, dots for the rest")
        << ten << 1
        << QStringLiteral("00000000  41 42 43 0a 00 01 02 03 04 05                    ABC·······")
        << QString();
    QTest::newRow("a full line and a short one")
        << QByteArray("0123456789abcdef~ \x7f", 19) << 2
        << QStringLiteral(
               "00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef")
        << QStringLiteral("00000010  7e 20 7f                                         ~ ·");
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
    QVERIFY(!dump.endsWith(QLatin1Char('\n')));
    const QStringList split = dump.isEmpty() ? QStringList() : dump.split(QLatin1Char('\n'));
    QCOMPARE(split.size(), lines);
    if (!first.isEmpty())
        QCOMPARE(split.first(), first);
    if (!last.isEmpty())
        QVERIFY2(split.last().startsWith(last), qPrintable(split.last()));
}

void ViewerWindowsTest::textDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("expected");
    QTest::newRow("utf-8") << QByteArray("año €") << false << QStringLiteral("año €");
    QTest::newRow("latin-1 fallback") << QByteArray("a\xf1o") << false << QStringLiteral("año");
    QTest::newRow("cut inside a character at the limit")
        << QByteArray("ok \xe2\x82") << true << QStringLiteral("ok ");
    QTest::newRow("cut right after a character")
        << QByteArray("ok \xe2\x82\xac") << true << QStringLiteral("ok €");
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
    QByteArray exact(limit, 'a');
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("exact")), exact));
    ViewerContent::Start start = ViewerContent::readStart(path(QStringLiteral("exact")));
    QCOMPARE(start.data.size(), limit);
    QVERIFY(!start.truncated);
    QCOMPARE(ViewerContent::infoLine(start.fileSize, start.truncated), QStringLiteral("4.2 MB"));

    // A UTF-8 text whose cut falls inside "€" (three bytes) at the 4 MiB mark; the label
    // gives the whole file's size, not the size kept.
    QByteArray longer(limit - 1, 'a');
    longer += "\xe2\x82\xac tail";
    longer += QByteArray(2 * limit, 'b');
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("longer")), longer));
    start = ViewerContent::readStart(path(QStringLiteral("longer")));
    QCOMPARE(start.data.size(), limit);
    QVERIFY(start.truncated);
    QCOMPARE(start.fileSize, longer.size());
    QCOMPARE(ViewerContent::infoLine(start.fileSize, start.truncated),
             QStringLiteral("12.6 MB (showing beginning only)"));
    const QString text = ViewerContent::text(start.data, start.truncated);
    QCOMPARE(text.size(), limit - 1);
    QVERIFY(!text.contains(QChar(0xe2)));
}

void ViewerWindowsTest::nonRegularFilesNeverBlock()
{
    const QString fifo = path(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(PathCodec::encode(fifo).constData(), 0600) == 0);
    QElapsedTimer timer;
    timer.start();
    for (const QString &p :
         {fifo, QStringLiteral("/dev/zero"), path(QStringLiteral("gone")), m_dir->path()}) {
        const ViewerContent::Start start = ViewerContent::readStart(p);
        QVERIFY2(start.data.isEmpty(), qPrintable(p));
        InternalViewerWindowController::show(PathCodec::toUrl(p));
    }
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(InternalViewerWindowController::viewers().empty());
}

void ViewerWindowsTest::viewerShowsAndIsReleased()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("a.txt")), QByteArray("ABC\ndef")));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("b.bin")), QByteArray("ABC\n\x00\x01", 6)));
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("a.txt"))));
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("a.txt"))));
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("b.bin"))));
    const auto &viewers = InternalViewerWindowController::viewers();
    QCOMPARE(viewers.size(), size_t(3));
    InternalViewerWindowController *text = viewers[0].get();
    InternalViewerWindowController *binary = viewers[2].get();
    QVERIFY(text->window()->isVisible());
    QCOMPARE(text->window()->windowTitle(), QStringLiteral("Viewer: a.txt"));
    QTRY_VERIFY(text->isLoaded() && binary->isLoaded());
    QCOMPARE(text->infoLabel()->text(), QStringLiteral("7 bytes"));
    QVERIFY(text->textButton()->isChecked());
    QCOMPARE(text->textView()->toPlainText(), QStringLiteral("ABC\ndef"));

    // Bytes no text holds open as a dump; either mode is a click away.
    QVERIFY(binary->hexButton()->isChecked());
    QCOMPARE(binary->textView()->toPlainText(),
             QStringLiteral("00000000  41 42 43 0a 00 01                                ABC···"));
    QTest::mouseClick(binary->textButton(), Qt::LeftButton);
    QTRY_VERIFY(binary->isShowingMode());
    QCOMPARE(binary->textView()->toPlainText(), QString::fromLatin1("ABC\n\x00\x01", 6));
    QTest::mouseClick(binary->hexButton(), Qt::LeftButton);
    QTRY_VERIFY(binary->isShowingMode());
    QVERIFY(binary->textView()->toPlainText().startsWith(QStringLiteral("00000000  41")));

    QPointer<QWidget> window = text->window();
    window->close();
    QTRY_COMPARE(viewers.size(), size_t(2));
    QVERIFY(!window);
    viewers.front()->window()->close();
    viewers.back()->window()->close();
    QTRY_VERIFY(viewers.empty());
}

void ViewerWindowsTest::longLinesReachTheViewInShortBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QList<bool>>("continued");
    QTest::addColumn<QString>("joined"); // what a copy of everything gives back
    const qsizetype limit = ViewerDocument::maxBlockLength;
    const QString x(limit - 48, u'x'), y(100, u'y'), z(limit, u'z'), a(limit - 1, u'a');
    const QString smile = QStringLiteral("\U0001F600");
    QTest::newRow("short lines as they are")
        << QStringLiteral("a\nb\n") << QStringList{"a", "b", ""} << QList<bool>{false, false, false}
        << QStringLiteral("a\nb\n");
    QTest::newRow("every kind of line end")
        << QStringLiteral("a\r\nb\rc") << QStringList{"a", "b", "c"}
        << QList<bool>{false, false, false} << QStringLiteral("a\nb\nc");
    QTest::newRow("a long line breaks after its last blank near the limit")
        << x + u' ' + y + QStringLiteral("\nend") << QStringList{x + u' ', y, "end"}
        << QList<bool>{false, true, false} << x + u' ' + y + QStringLiteral("\nend");
    QTest::newRow("no blank: cut at the limit")
        << z + z + QStringLiteral("zz") << QStringList{z, z, "zz"} << QList<bool>{false, true, true}
        << z + z + QStringLiteral("zz");
    QTest::newRow("a surrogate pair stays whole")
        << a + smile + QStringLiteral("b") << QStringList{a, smile + QStringLiteral("b")}
        << QList<bool>{false, true} << a + smile + QStringLiteral("b");
}

void ViewerWindowsTest::longLinesReachTheViewInShortBlocks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, blocks);
    QFETCH(QList<bool>, continued);
    QFETCH(QString, joined);
    const auto document = ViewerDocument::build(text, QFont(), true, QThread::currentThread());
    QStringList gotBlocks;
    QList<bool> gotContinued;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        gotBlocks << block.text();
        gotContinued << (block.userState() == ViewerDocument::continuedLine);
    }
    QCOMPARE(gotBlocks, blocks);
    QCOMPARE(gotContinued, continued);
    QCOMPARE(ViewerDocument::text(*document, 0, document->characterCount() - 1), joined);
}

void ViewerWindowsTest::viewerOfALongLine()
{
    // Minified JSON: 300 KiB on one line without a blank.
    QByteArray json;
    while (json.size() < 300 * 1024)
        json += "{\"id\":" + QByteArray::number(json.size()) + ",\"tags\":[\"a\",\"b\"]},";
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("min.json")), json));
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("min.json"))));
    InternalViewerWindowController *viewer = InternalViewerWindowController::viewers().back().get();
    QTRY_VERIFY(viewer->isLoaded());
    QVERIFY(QTest::qWaitForWindowExposed(viewer->window()));
    const QTextDocument *document = viewer->textView()->document();
    QVERIFY(document->blockCount() > 100);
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

void ViewerWindowsTest::dumpLinesFitTheWindow()
{
    QVERIFY(
        TestSupport::writeFile(path(QStringLiteral("words.txt")),
                               QString(200, u'w').replace(u'w', QStringLiteral("w ")).toUtf8()));
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("words.txt"))));
    InternalViewerWindowController *viewer = InternalViewerWindowController::viewers().back().get();
    QTRY_VERIFY(viewer->isLoaded());
    QVERIFY(QTest::qWaitForWindowExposed(viewer->window()));
    QPlainTextEdit *view = viewer->textView();
    view->viewport()->repaint();
    QVERIFY(view->document()->firstBlock().layout()->lineCount() > 1); // text wraps

    QTest::mouseClick(viewer->hexButton(), Qt::LeftButton);
    QTRY_VERIFY(viewer->isShowingMode());
    view = viewer->textView();
    view->viewport()->repaint();
    QCOMPARE(view->document()->blockCount(), 25);
    QCOMPARE(view->document()->firstBlock().layout()->lineCount(), 1);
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
    QCOMPARE(InfoWindowController::permissionsText({}), QStringLiteral("—"));
}

void ViewerWindowsTest::infoRows()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("notes.txt")), QByteArray(1234, 'x')));
    ::chmod(PathCodec::encode(path(QStringLiteral("notes.txt"))).constData(), 0644);
    const std::optional<FileItem> item = FileItem::fromPath(path(QStringLiteral("notes.txt")));
    QVERIFY(item);
    InfoWindowController *info = InfoWindowController::show(*item);
    QCOMPARE(info->window()->windowTitle(), QStringLiteral("Info: notes.txt"));
    QCOMPARE(info->value(QStringLiteral("Size:")), QStringLiteral("1 KB"));
    QVERIFY(info->value(QStringLiteral("Kind:")).size() > 0);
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
    FolderSizeCache::shared().invalidate(PathCodec::toUrl(path(QStringLiteral("two"))));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("two/c")), QByteArray(10, 'c')));
    InfoWindowController *third = InfoWindowController::show(two);
    QCOMPARE(third->value(QStringLiteral("Size:")), QStringLiteral("Calculating…"));
    QTRY_COMPARE(third->value(QStringLiteral("Size:")), QStringLiteral("15 bytes"));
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
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), spanish ? 1 : 2);
    L10n::resetForTesting();
    const QLocale before;
    QLocale::setDefault(QLocale(spanish ? QLocale::English : QLocale::Spanish));
    InfoWindowController *info = InfoWindowController::show(*FileItem::fromPath(path(entry)));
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
    QTRY_VERIFY(InternalViewerWindowController::viewers().front()->isLoaded());
    QPointer<QWidget> viewerWindow = InternalViewerWindowController::viewers().front()->window();
    QPointer<QWidget> infoWindow = InfoWindowController::windows().front()->window();

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY(InternalViewerWindowController::viewers().empty());
    QVERIFY(InfoWindowController::windows().empty());
    QVERIFY(!viewerWindow);
    QVERIFY(!infoWindow);

    // Windows still open when the program ends without quitting must not bring its end
    // down: this test program's exit status tells.
    InternalViewerWindowController::show(PathCodec::toUrl(path(QStringLiteral("a.txt"))));
    InfoWindowController::show(*FileItem::fromPath(path(QStringLiteral("a.txt"))));
    QTRY_VERIFY(InternalViewerWindowController::viewers().front()->isLoaded());
}

TX_TEST_MAIN(ViewerWindowsTest)
#include "tst_viewerwindows.moc"
