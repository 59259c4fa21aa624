/*
 * Checks what a paste does after files were cut or copied here, and after another program wrote to
 * the clipboard in between. The paste rows run against a fake clipboard and again against the
 * desktop's own one through Qt. The tests share a single FileClipboard, so state left by one would
 * leak into the next: cleanup() ends the cut and puts the desktop clipboard back after each run.
 * The later tests cover the notifications and dimming that follow a cut, and the formats other
 * desktop programs read.
 */
#include "model/fileclipboard.h"
#include "platform/notificationcenter.h"
#include "support/fakeclipboard.h"
#include "support/testsupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

namespace {
// The two lists have no URL in common, so the URLs of a paste alone tell whose write it came from.
// The tests don't create these files.
const QList<QUrl> mine{QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")};
const QList<QUrl> theirs{QUrl::fromLocalFile("/tmp/other.txt")};

// The posted signal carries the name of a notification as its first argument, so other
// notifications caught by the spy are left out here. The count is a running total since the spy
// was made: callers compare with 1, then 2, not with the change since the last check.
int clipboardNotifications(const QSignalSpy &spy)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.at(0).toString() == QLatin1String(FileClipboard::changed);
    return n;
}
} // namespace

class FileClipboardTest : public QObject
{
    Q_OBJECT
private:
    FakeClipboard m_fake;

    // The other application writes to the clipboard: the fake's hooks, or, on the
    // desktop clipboard, a second writer through Qt as any program would be.
    void elsewhere(bool desktop, const QString &what)
    {
        if (!desktop) {
            what == "files" ? m_fake.copyFilesElsewhere(theirs) : m_fake.copyTextElsewhere();
            return;
        }
        if (what == "files") {
            auto *data = new QMimeData;
            data->setUrls(theirs);
            // The clipboard takes ownership of the data, so it must not be deleted here.
            QGuiApplication::clipboard()->setMimeData(data);
        } else {
            QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
        }
    }

private Q_SLOTS:
    // Qt Test runs this after each data row as well, and also when a test failed halfway. The
    // desktop rows of paste() and desktopMarkers() install no clipboard themselves and rely on the
    // null set here.
    void cleanup()
    {
        FileClipboard::shared().clearCut();
        Clipboard::setSystem(nullptr);
    }

    void paste_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected"); // none, or "move"/"copy" plus "mine"/"theirs"
        const struct {
            const char *name;
            QStringList steps;
            const char *expected;
        } rows[] = {
            {"cut then paste", {"cut"}, "move mine"},
            {"copy then paste", {"copy"}, "copy mine"},
            {"cut, text copied elsewhere", {"cut", "text"}, "none"},
            {"cut, files copied elsewhere", {"cut", "files"}, "copy theirs"},
            {"only files from elsewhere", {"files"}, "copy theirs"},
            {"empty store keeps the cut", {"cut", "empty"}, "move mine"},
            {"after the move the cut is over", {"cut", "clear"}, "copy mine"},
            {"copy after a cut", {"cut", "copy"}, "copy mine"},
        };
        // Each row runs twice, for example as "fake: cut then paste" and "desktop: cut then
        // paste", so the fake is held to the same results as the real clipboard.
        for (bool desktop : {false, true}) {
            for (const auto &row : rows) {
                QTest::addRow("%s %s", desktop ? "desktop:" : "fake:", row.name)
                    << desktop << row.steps << QString::fromLatin1(row.expected);
            }
        }
    }
    void paste()
    {
        QFETCH(bool, desktop);
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        if (!desktop)
            Clipboard::setSystem(&m_fake);
        // Files stored by an earlier row may still be on the clipboard, fake or desktop, and could
        // pass for this row's result. This has to come after the fake is installed, so that the
        // text lands on the clipboard under test.
        elsewhere(desktop, "text"); // a clean start
        auto &clipboard = FileClipboard::shared();
        for (const QString &step : steps) {
            if (step == "cut" || step == "copy")
                clipboard.store(mine, step == "cut");
            else if (step == "empty")
                clipboard.store({}, false);
            else if (step == "clear")
                clipboard.clearCut();
            else
                elsewhere(desktop, step);
        }
        const std::optional<FileClipboard::Paste> paste = clipboard.pasteContents();
        // An expected "none" ends the test here, since there is no paste to look into below.
        if (expected == "none") {
            QVERIFY(!paste);
            return;
        }
        QVERIFY(paste);
        // "move mine" gives true here and the list mine below; "copy theirs" gives false and
        // theirs.
        QCOMPARE(paste->move, expected.startsWith("move"));
        QCOMPARE(paste->urls, expected.endsWith("mine") ? mine : theirs);
    }

    void dimmingAndNotifications()
    {
        Clipboard::setSystem(&m_fake);
        auto &clipboard = FileClipboard::shared();
        // Made before the first store, so counting starts at zero. The counts are read right after
        // each call without running an event loop, so a notification must be posted before the
        // call returns.
        QSignalSpy spy(&NotificationCenter::shared(), &NotificationCenter::posted);
        clipboard.store(mine, true);
        QCOMPARE(clipboardNotifications(spy), 1);
        QVERIFY(clipboard.isCut());
        QVERIFY(clipboard.isWaitingToMove(mine.at(1)));
        QVERIFY(!clipboard.isWaitingToMove(theirs.at(0)));
        clipboard.store({}, false); // ignored: nothing posted, still cut
        QCOMPARE(clipboardNotifications(spy), 1);
        // Another program's write makes pastes copy, but the items stay dimmed until
        // the next store or the end of the move.
        m_fake.copyTextElsewhere();
        QVERIFY(clipboard.isWaitingToMove(mine.at(0)));
        // The clipboard already holds foreign text, yet ending the cut still posts: the dimmed
        // items have to be redrawn.
        clipboard.clearCut();
        QCOMPARE(clipboardNotifications(spy), 2);
        QVERIFY(!clipboard.isWaitingToMove(mine.at(0)));
        QVERIFY(clipboard.urls().isEmpty());
        clipboard.clearCut(); // nothing to end
        QCOMPARE(clipboardNotifications(spy), 2);
    }

    void desktopMarkers_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QByteArray>("gnome");
        QTest::addColumn<QByteArray>("kde");
        // The first format is the verb and then one URL per line, with no newline at the end; the
        // second is just "1" for a cut and "0" for a copy. The comparison is byte for byte.
        QTest::newRow("cut") << true << QByteArray("cut\nfile:///tmp/a.txt\nfile:///tmp/b.txt")
                             << QByteArray("1");
        QTest::newRow("copy") << false << QByteArray("copy\nfile:///tmp/a.txt\nfile:///tmp/b.txt")
                              << QByteArray("0");
    }
    void desktopMarkers()
    {
        QFETCH(bool, cut);
        QFETCH(QByteArray, gnome);
        QFETCH(QByteArray, kde);
        FileClipboard::shared().store(mine, cut);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->urls(), mine);
        QCOMPARE(data->data("x-special/gnome-copied-files"), gnome);
        QCOMPARE(data->data("application/x-kde-cutselection"), kde);
        // A text field receives plain local paths, one per line, rather than file URLs.
        QCOMPARE(data->text(), QStringLiteral("/tmp/a.txt\n/tmp/b.txt"));
    }
};

TX_TEST_MAIN_GUI(FileClipboardTest)
#include "tst_fileclipboard.moc"
