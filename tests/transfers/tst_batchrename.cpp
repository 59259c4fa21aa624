/*
 * Drives the batch rename window by keys and clicks and checks the preview table, the apply
 * button, the alerts and the files on disk. A change of rule starts a preview on a worker thread
 * whose results arrive in parts, so the tests wait for isPreviewComplete() before they rely on the
 * whole list. init gives a test a fresh folder and an empty list of alerts; cleanup puts the
 * shared copy engine back and waits for the workers to end. Tests of the preview alone use names
 * with no file behind them.
 */
#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/blockingthreads.h"
#include "platform/copyengine.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"
#include "transfers/batchrename.h"
#include "transfers/batchrenamewindowcontroller.h"
#include "transfers/fsfixture.h"
#include "transfers/renamepreview.h"
#include "transfers/renamepreviewmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

using BatchRename::Mode;

class BatchRenameTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void proposals_data();
    void proposals();
    void previewFollowsTyping();
    void numberModeFillsEmptyFields();
    void applyFromTheWindow_data();
    void applyFromTheWindow();
    void failedMoveBackNamesTheHiddenItem();
    void runawayPatternIsMarked();
    void returnAppliesFromTheTable();
    void runawayPatternHasABudget();
    void plainBatchIsPreviewedWhole();
    void returnWhilePreviewIsComingWaitsForIt();
    void closedWindowStopsItsPreview_data();
    void closedWindowStopsItsPreview();
    void namesPastTheLimitAreMarkedAndCut();

private:
    QString path(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    // Sets the name and the address only. The file need not exist, which lets the preview tests
    // use names that are never written to disk.
    FileItem item(const QString &rel) const
    {
        FileItem it;
        // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text; "d1/a" gives "a".
        it.name = rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1);
        it.setUrl(PathCodec::toUrl(path(rel)));
        return it;
    }
    // Keeps the order given, which decides the number an item gets and which of two items wins a
    // contested name.
    QList<FileItem> itemList(const QStringList &rels) const
    {
        QList<FileItem> list;
        for (const QString &rel : rels)
            list << item(rel);
        return list;
    }
    // "name:content" of every item below the folder, hidden included, sorted.
    QStringList contents() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedAlerts m_presenter;
    // Refers into m_presenter and so has to be declared after it: members are initialised in the
    // order of their declaration.
    QList<AlertRequest> &m_alerts = m_presenter.requests;
};

namespace {

// Replaces a field's text by keys, as a person would.
void typeInto(QLineEdit *field, const QString &text)
{
    // Selects the old text so that the typed one replaces it. This matters for the number rule,
    // which may have filled the fields by itself.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // Typing an empty text would send no key and leave the selected text in place, so it is
    // deleted instead.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, text);
}

// Picks the rule with the arrow keys on the pop-up, types its fields and waits for the
// whole preview.
[[nodiscard]] bool setRule(BatchRenameWindowController &controller, Mode mode,
                           const QString &field1, const QString &field2)
{
    QComboBox *popup = controller.modePopup();
    // Ten keys at most: a pop-up that does not follow the keys ends in the failed comparison below
    // and not in an endless loop.
    for (int guard = 0; popup->currentIndex() != int(mode) && guard < 10; ++guard)
        QTest::keyClick(popup, popup->currentIndex() < int(mode) ? Qt::Key_Down : Qt::Key_Up);
    TX_COMPARE(popup->currentIndex(), int(mode));
    typeInto(controller.field1(), field1);
    // A rule with one field, such as the prefix, hides the second. The text passed for it is then
    // not typed.
    if (!controller.field2()->isHidden())
        typeInto(controller.field2(), field2);
    // Typing a key changes the rule and so the preview; the one that counts is that of the fields
    // as they stand after the last key.
    TX_CHECK_WAIT(controller.isPreviewComplete(), 10000);
    return true;
}

// The table's "new name" column as shown.
QStringList shownNewNames(const BatchRenameWindowController &controller)
{
    // The table can show something other than the proposal: a name the pattern took too long on
    // keeps its old name in proposals() but reads "(the pattern takes too long)" here. Tests of
    // such names look at both.
    const QAbstractItemModel *model = controller.tableView()->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 1).data().toString();
    return names;
}

// A long run of words cut short by a bracket. The pattern (\w+\s?)+$ used below can divide such
// words between its repeats in very many ways and tries them before it gives up on a starting
// point, so the time grows exponentially with the length of the run.
QString slowName(int i)
{
    return QStringLiteral("holiday photos from the beach at sunset with friends %1 (2).jpg").arg(i);
}

} // namespace

void BatchRenameTest::initTestCase()
{
    // The tests compare titles, labels and alerts word for word, so the language is set here and
    // not taken from the machine.
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), 2);
    L10n::resetForTesting();
}

void BatchRenameTest::init()
{
    // Assigning the new folder also destroys the previous QTemporaryDir, which deletes that test's
    // folder and what is left in it.
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root() + QStringLiteral("/ren-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_alerts.clear();
}

void BatchRenameTest::cleanup()
{
    // A test may install an engine that lives on its own stack, and a failed check returns from it
    // early. Resetting here as well keeps a pointer to the dead engine from reaching the next
    // test.
    CopyEngine::setShared(nullptr);
    // No test leaves a preview running into the next.
    QVERIFY(BlockingThreads::shared().waitForIdle(std::chrono::milliseconds(5000)));
}

QStringList BatchRenameTest::contents() const
{
    QStringList out;
    // Hidden entries are included so that a temporary name left by a rename shows up in the
    // comparison.
    QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = p.mid(m_dir->path().size() + 1);
        // A folder is listed with a slash and no content, as in "d1/"; a file as "d1/z:1".
        if (QFileInfo(p).isDir())
            out << rel + QLatin1Char('/');
        else
            out << rel + QLatin1Char(':') + QString::fromUtf8(TestSupport::readFile(p));
    }
    // The iterator gives no fixed order, so the list is sorted to be comparable. Expected lists
    // have to be written in sorted order too.
    out.sort();
    return out;
}

void BatchRenameTest::proposals_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("field1");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("button"); // the apply button's title; enabled unless "Rename"
    // The typed parameters let the rows write their lists in braces, which the << of a test row
    // could not take.
    const auto row = [](const char *tag, Mode mode, const QString &f1, const QString &f2,
                        const QStringList &names, const QStringList &expected,
                        const QString &button) {
        QTest::newRow(tag) << int(mode) << f1 << f2 << names << expected << button;
    };
    row("replace takes in the extension", Mode::findReplace, "a", "o", {"banana.tar"},
        {"bonono.tor"}, "Rename (1)");
    row("replace is case-sensitive", Mode::findReplace, "A", "o", {"banana.txt"}, {"banana.txt"},
        "Rename");
    row("empty find changes nothing", Mode::findReplace, "", "x", {"a.txt"}, {"a.txt"}, "Rename");
    // The empty proposal counts as a change, so the button offers it. It is refused only when the
    // batch is carried out, as the data of applyFromTheWindow shows.
    row("replace by nothing", Mode::findReplace, "a.txt", "", {"a.txt", "b"}, {"", "b"},
        "Rename (1)");
    // The pattern is replaced wherever it matches: "12" becomes "[12]" and "3" becomes "[3]".
    row("regex groups", Mode::regularExpression, "(\\d+)", "[$1]", {"a12b3.txt"}, {"a[12]b[3].txt"},
        "Rename (1)");
    // The template as typed is \$1: the backslash makes the dollar sign plain text, so no group is
    // put in.
    row("regex escape in template", Mode::regularExpression, "b", "\\$1", {"abc"}, {"a$1c"},
        "Rename (1)");
    // The first name contains the bracket, which shows that an invalid pattern is not searched for
    // as plain text instead.
    row("invalid pattern", Mode::regularExpression, "(", "x", {"a(b", "c"}, {"a(b", "c"}, "Rename");
    // The pattern has one group and the template asks for a second. The name stays as it is; the
    // missing group is not taken as empty text.
    row("missing group", Mode::regularExpression, "(a)", "$2", {"abc"}, {"abc"}, "Rename");
    row("template naming no group", Mode::regularExpression, "a", "$x", {"abc"}, {"abc"}, "Rename");
    row("prefix", Mode::prefix, "2024-", "", {"notes.txt"}, {"2024-notes.txt"}, "Rename (1)");
    // The suffix goes before the last dot, even where what follows is no real extension, as in
    // "Photos.2023". A dot at the very start does not count, so ".bashrc" gets it at the end.
    row("suffix before the last extension", Mode::suffix, "_v2", "",
        {"report.final.pdf", "Makefile", "Photos.2023", ".bashrc"},
        {"report.final_v2.pdf", "Makefile_v2", "Photos_v2.2023", ".bashrc_v2"}, "Rename (4)");
    row("number with #", Mode::number, "File #", "1", {"a.jpg", "b.png", "c"},
        {"File 1.jpg", "File 2.png", "File 3"}, "Rename (3)");
    // Without a # the number follows the text after a blank. The start is read as a number, so
    // "007" counts from 7 and its zeros are lost.
    row("number appended after a blank", Mode::number, "IMG", "007", {"x.jpg", "y"},
        {"IMG 7.jpg", "IMG 8"}, "Rename (2)");
    row("start that is no number", Mode::number, "N", "x", {"a", "b"}, {"N 1", "N 2"},
        "Rename (2)");
    row("negative start", Mode::number, "#", "-1", {"a", "b", "c"}, {"-1", "0", "1"}, "Rename (3)");
    row("every # replaced", Mode::number, "#-#", "5", {"a.txt"}, {"5-5.txt"}, "Rename (1)");
    // This is 2^63, one more than a signed 64-bit number holds, so the start falls back to 1 as it
    // does for "x".
    row("start beyond 64 bits counts as no number", Mode::number, "#", "9223372036854775808", {"a"},
        {"1"}, "Rename (1)");
    // The start is 2^63 - 2: the first item gets it, the second gets the largest value, 2^63 - 1,
    // and the third has no number left and keeps its name. The button therefore counts two.
    row("counter overflow leaves the name", Mode::number, "#", "9223372036854775806",
        {"a", "b", "c"}, {"9223372036854775806", "9223372036854775807", "c"}, "Rename (2)");
}

void BatchRenameTest::proposals()
{
    QFETCH(int, mode);
    QFETCH(QString, field1);
    QFETCH(QString, field2);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    QFETCH(QString, button);
    BatchRenameWindowController controller(itemList(names));
    controller.showWindow();
    QVERIFY(setRule(controller, Mode(mode), field1, field2));
    QCOMPARE(shownNewNames(controller), expected);
    QCOMPARE(controller.proposals(), expected);
    QCOMPARE(controller.applyButton()->text(), button);
    // A title without a count means that no name would change, and then the button is disabled.
    QCOMPARE(controller.applyButton()->isEnabled(), button != QLatin1String("Rename"));
    // Holds for the invalid pattern too: it leaves the names unchanged without a word in the
    // status line.
    QVERIFY(controller.statusLabel()->text().isEmpty());
}

void BatchRenameTest::previewFollowsTyping()
{
    BatchRenameWindowController controller(
        {item(QStringLiteral("banana.txt")), item(QStringLiteral("kiwi"))});
    controller.showWindow();
    QCOMPARE(controller.window()->windowTitle(), QStringLiteral("Batch Rename (2)"));
    QTRY_VERIFY(controller.isPreviewComplete());
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename"));
    QVERIFY(!controller.applyButton()->isEnabled());

    QTest::keyClicks(controller.field1(), QStringLiteral("an"));
    QTest::keyClicks(controller.field2(), QStringLiteral("AN"));
    // "an" occurs twice in "banana" and both are replaced: b, AN, AN, a. The comparison is retried
    // because the preview arrives after the keys.
    QTRY_COMPARE(controller.proposals(), (QStringList{"bANANa.txt", "kiwi"}));
    QTRY_COMPARE(controller.applyButton()->text(), QStringLiteral("Rename (1)"));
    QVERIFY(controller.applyButton()->isEnabled());
    QCOMPARE(shownNewNames(controller), (QStringList{"bANANa.txt", "kiwi"}));

    QTest::keyClick(controller.modePopup(), Qt::Key_Down);
    QCOMPARE(controller.field1Label()->text(), QStringLiteral("Pattern:"));
    QCOMPARE(controller.field2Label()->text(), QStringLiteral("Template ($1…):"));
    // typeInto replaces whatever the field still holds from the former rule, so the pattern is the
    // lone bracket, which is invalid.
    typeInto(controller.field1(), QStringLiteral("("));
    QTRY_VERIFY(controller.isPreviewComplete());
    QCOMPARE(controller.proposals(), (QStringList{"banana.txt", "kiwi"}));
    QVERIFY(!controller.applyButton()->isEnabled());
    QVERIFY(m_alerts.isEmpty()); // an invalid pattern shows no message

    QTest::keyClick(controller.modePopup(), Qt::Key_Down);
    QCOMPARE(controller.field1Label()->text(), QStringLiteral("Prefix:"));
    QVERIFY(controller.field2()->isHidden());
    QVERIFY(controller.field2Label()->isHidden());
}

void BatchRenameTest::numberModeFillsEmptyFields()
{
    BatchRenameWindowController controller(
        {item(QStringLiteral("a.jpg")), item(QStringLiteral("b.png")), item(QStringLiteral("c"))});
    controller.showWindow();
    // The pop-up starts at the first rule, find and replace; the number rule is four steps below
    // it.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(controller.modePopup(), Qt::Key_Down);
    QCOMPARE(controller.modePopup()->currentIndex(), int(Mode::number));
    // Both fields were empty, so the rule supplies texts that give a usable result at once: with #
    // standing for the number and a start of 1, "a.jpg" becomes "File 1.jpg".
    QCOMPARE(controller.field1()->text(), QStringLiteral("File #"));
    QCOMPARE(controller.field2()->text(), QStringLiteral("1"));
    QTRY_VERIFY(controller.isPreviewComplete());
    QCOMPARE(shownNewNames(controller), (QStringList{"File 1.jpg", "File 2.png", "File 3"}));
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename (3)"));

    // Back to find and replace: "File #" stays and is now the find text.
    QTest::keyClick(controller.modePopup(), Qt::Key_Home);
    QCOMPARE(controller.modePopup()->currentIndex(), int(Mode::findReplace));
    QCOMPARE(controller.field1()->text(), QStringLiteral("File #"));
    QTRY_VERIFY(controller.isPreviewComplete());
    // None of the names contains "File #", so the text carried over changes nothing.
    QCOMPARE(shownNewNames(controller), (QStringList{"a.jpg", "b.png", "c"}));
}

void BatchRenameTest::applyFromTheWindow_data()
{
    QTest::addColumn<QStringList>("files"); // name:content made first
    QTest::addColumn<QStringList>("items"); // relative paths handed over, in order
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("field1");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QString>("removed"); // deleted by someone else before Rename
    QTest::addColumn<QStringList>("after"); // contents() afterwards
    QTest::addColumn<QString>("errors"); // the alert's text; empty: no alert
    // One character more than the 255 bytes that the usual Linux file systems allow in a name.
    const QString tooLong(256, QLatin1Char('n'));
    // The items are handed over as "2", "1", so "2" becomes "1" and "1" becomes "2". Both targets
    // are held by the other item, so renaming one after the other directly could not work.
    QTest::newRow("exchange") << QStringList{"1:one", "2:two"} << QStringList{"2", "1"}
                              << int(Mode::number) << "#"
                              << "1" << QString() << QStringList{"1:two", "2:one"} << QString();
    // 1 becomes 2, 2 becomes 3 and 3 becomes 4: the first two targets are still held by the next
    // item when the batch starts.
    QTest::newRow("shift") << QStringList{"1:one", "2:two", "3:three"} << QStringList{"1", "2", "3"}
                           << int(Mode::number) << "#"
                           << "2" << QString() << QStringList{"2:one", "3:two", "4:three"}
                           << QString();
    // Both proposals are "x". The order of the items decides: "a" gets the name, while "b" keeps
    // its own and is reported.
    QTest::newRow("two onto one name: the first takes it")
        << QStringList{"a:A", "b:B"} << QStringList{"a", "b"} << int(Mode::regularExpression)
        << "\\w+"
        << "x" << QString() << QStringList{"b:B", "x:A"}
        << "«b» → «x»: an item with that name already exists";
    // "new-a.txt" is not in the batch, so it will not make way. The collision costs only "a.txt";
    // the other item is renamed.
    QTest::newRow("a name outside the batch is never overwritten")
        << QStringList{"a.txt:A", "new-a.txt:taken", "b.txt:B"} << QStringList{"a.txt", "b.txt"}
        << int(Mode::prefix) << "new-" << QString() << QString()
        << QStringList{"a.txt:A", "new-a.txt:taken", "new-b.txt:B"}
        << "«a.txt» → «new-a.txt»: an item with that name already exists";
    // The missing item is reported by its old name alone, and the rest of the batch still goes
    // through.
    QTest::newRow("an item gone since the window opened")
        << QStringList{"a:A", "b:B"} << QStringList{"a", "b"} << int(Mode::prefix) << "x"
        << QString() << "a" << QStringList{"xb:B"} << "«a»: No such file or directory";
    // Both items are called "a" and become "z". That is no collision, since an item is renamed
    // within its own folder.
    QTest::newRow("several folders")
        << QStringList{"d1/a:1", "d2/a:2"} << QStringList{"d1/a", "d2/a"} << int(Mode::findReplace)
        << "a"
        << "z" << QString() << QStringList{"d1/", "d1/z:1", "d2/", "d2/z:2"} << QString();
    // Only the first name matches and becomes empty. "b" does not change, so it is neither renamed
    // nor reported.
    QTest::newRow("an empty proposal is refused")
        << QStringList{"a.txt:A", "b:B"} << QStringList{"a.txt", "b"} << int(Mode::findReplace)
        << "a.txt" << QString() << QString() << QStringList{"a.txt:A", "b:B"}
        << "“” is not a valid name.";
    // A slash would make the proposal a path to another folder, so it is refused as a name.
    QTest::newRow("a proposal with a slash is refused")
        << QStringList{"a:A"} << QStringList{"a"} << int(Mode::prefix) << "x/" << QString()
        << QString() << QStringList{"a:A"} << "“x/a” is not a valid name.";
    // "." exists in any folder, so it is reported as a name already taken and not as an invalid
    // one.
    QTest::newRow("the folder's own entry")
        << QStringList{"a:A"} << QStringList{"a"} << int(Mode::findReplace) << "a"
        << "." << QString() << QStringList{"a:A"}
        << "«a» → «.»: an item with that name already exists";
    // The preview does not block such a name: the button is enabled, and the error is the system's
    // own when the rename is tried. The item must be back under its old name afterwards.
    QTest::newRow("a name past the file-name limit")
        << QStringList{"a:A"} << QStringList{"a"} << int(Mode::findReplace) << "a" << tooLong
        << QString() << QStringList{"a:A"} << "«a» → «" + tooLong + "»: File name too long";
}

void BatchRenameTest::applyFromTheWindow()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, items);
    QFETCH(int, mode);
    QFETCH(QString, field1);
    QFETCH(QString, field2);
    QFETCH(QString, removed);
    QFETCH(QStringList, after);
    QFETCH(QString, errors);
    for (const QString &f : files) {
        // Splits at the first colon: "d1/a:1" becomes the path "d1/a" with the content "1".
        const qsizetype colon = f.indexOf(QLatin1Char(':'));
        QVERIFY(TestSupport::writeFile(path(f.left(colon)), f.mid(colon + 1).toUtf8()));
    }
    BatchRenameWindowController controller(itemList(items));
    controller.showWindow();
    QVERIFY(setRule(controller, Mode(mode), field1, field2));
    QVERIFY(controller.applyButton()->isEnabled());
    // Removed only after the preview is complete, so the window still offers the item and the
    // rename itself has to notice.
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(path(removed)));
    // No waiting follows the click: the window has to be closed, the files renamed and the alert
    // raised by the time it returns.
    QTest::mouseClick(controller.applyButton(), Qt::LeftButton);

    // The window closes whether or not anything failed.
    QVERIFY(!controller.window()->isVisible());
    QCOMPARE(contents(), after);
    // Items can pass through a hidden temporary name on their way. None may be left behind,
    // whether the rename succeeded or failed.
    QVERIFY(FsFixture::leftoverTemporaries(m_dir->path()).isEmpty());
    if (errors.isEmpty()) {
        QVERIFY(m_alerts.isEmpty());
        return;
    }
    // The failures of a batch are gathered into one alert, not shown one by one.
    QCOMPARE(m_alerts.size(), 1);
    QCOMPARE(m_alerts[0].message, QStringLiteral("Some items could not be renamed"));
    QCOMPARE(m_alerts[0].informativeText, errors);
}

void BatchRenameTest::failedMoveBackNamesTheHiddenItem()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("a")), "A"));
    // "x" is taken by a file outside the batch, so the rename of "a" fails after the item has left
    // its old name and it has to be moved back.
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("x")), "X"));
    FsFixture::HookedEngine engine;
    // Another program takes the old name while the item waits under its hidden one.
    engine.beforeRename = [this](const QString &target) {
        // The item leaves "a" for a hidden name first, so a rename with "a" as its target can only
        // be the move back. A file written there at this moment makes that move fail too.
        if (target == path(QStringLiteral("a")))
            TestSupport::writeFile(target, "intruder");
    };
    CopyEngine::setShared(&engine);
    BatchRenameWindowController controller({item(QStringLiteral("a"))});
    controller.showWindow();
    QVERIFY(setRule(controller, Mode::findReplace, QStringLiteral("a"), QStringLiteral("x")));
    QTest::keyClick(controller.field2(), Qt::Key_Return);
    // The engine is a local object, so it is taken out of use as soon as the rename is done.
    CopyEngine::setShared(nullptr);
    QVERIFY(!controller.window()->isVisible());
    QCOMPARE(m_alerts.size(), 1);
    const QString errors = m_alerts[0].informativeText;
    const QStringList hidden =
        FsFixture::entriesStartingWith(m_dir->path(), QLatin1String(BatchRename::temporaryPrefix));
    // With both its new and its old name taken, the item stays under the hidden one, and its
    // content must survive there.
    QCOMPARE(hidden.size(), 1);
    QVERIFY2(errors.startsWith(QStringLiteral("«a» → «x»: an item with that name already exists")),
             qPrintable(errors));
    // The alert has to give the hidden name, as it is the only way for the user to find the item
    // again.
    QVERIFY2(errors.contains(hidden[0]), qPrintable(errors));
    QCOMPARE(TestSupport::readFile(path(hidden[0])), QByteArray("A"));
}

void BatchRenameTest::runawayPatternIsMarked()
{
    const QString slow = slowName(2023);
    BatchRenameWindowController controller({item(slow), item(QStringLiteral("notes.txt"))});
    controller.showWindow();
    // On "notes.txt" the pattern matches "txt" at the end and gives "notes.x" at once. On the slow
    // name it runs into the time limit of a single name.
    QVERIFY(setRule(controller, Mode::regularExpression, QStringLiteral("(\\w+\\s?)+$"),
                    QStringLiteral("x")));
    // A name that ran out of time keeps its old name as the proposal, so applying the batch leaves
    // that item alone and the button counts one.
    QCOMPARE(controller.proposals(), (QStringList{slow, "notes.x"}));
    QCOMPARE(controller.previewStatus().first(), RenamePreview::Status::timedOut);
    QCOMPARE(shownNewNames(controller), (QStringList{"(the pattern takes too long)", "notes.x"}));
    QVERIFY(!controller.tableView()->model()->index(0, 1).data(Qt::ToolTipRole).isNull());
    QCOMPARE(controller.statusLabel()->text(),
             QStringLiteral("The pattern takes too long on 1 name"));
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename (1)"));
}

void BatchRenameTest::returnAppliesFromTheTable()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("a.txt")), "A"));
    BatchRenameWindowController controller({item(QStringLiteral("a.txt"))});
    controller.showWindow();
    // Focus is given to a widget only once its window is active, so this has to come before
    // setFocus.
    QVERIFY(QTest::qWaitForWindowActive(controller.window()));
    QVERIFY(setRule(controller, Mode::prefix, QStringLiteral("new-"), QString()));
    controller.tableView()->setFocus();
    // Return must apply the batch from the table too, where the key goes to a view and not to a
    // text field.
    QTest::keyClick(controller.tableView(), Qt::Key_Return);
    QVERIFY(!controller.window()->isVisible());
    QCOMPARE(contents(), (QStringList{"new-a.txt:A"}));
}

// Names on which the pattern runs out of time have a budget together: past it the rest
// keep their names, so a pattern that backtracks without end still ends promptly; the
// names handled in time before it are computed.
void BatchRenameTest::runawayPatternHasABudget()
{
    // 100 names the pattern handles at once come first, then 2000 slow ones. Names are worked
    // through in order, so the quick ones are done before the budget is touched.
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names << QStringLiteral("n%1.txt").arg(i);
    for (int i = 0; i < 2000; ++i)
        names << slowName(i);
    BatchRenameWindowController controller(itemList(names));
    controller.setRunawayBudget(std::chrono::milliseconds(1000));
    controller.showWindow();
    QTest::keyClick(controller.modePopup(), Qt::Key_Down);
    // The second field is filled while the pattern is still empty, so the clock below measures the
    // preview of the pattern alone.
    QTest::keyClicks(controller.field2(), QStringLiteral("x"));
    QTRY_VERIFY(controller.isPreviewComplete());
    QElapsedTimer clock;
    clock.start();
    QTest::keyClicks(controller.field1(), QStringLiteral("(\\w+\\s?)+$"));
    // What is computed shows before the rest.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Some proposals but not all, with the preview still running: this proves that results
            // are handed over in parts.
            const qsizetype shown = controller.proposals().size();
            return shown > 0 && shown < names.size() && !controller.isPreviewComplete();
        },
        5000));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isPreviewComplete(), 10000);
    // Without a shared budget, 2000 names would each use up their own time limit. With a budget of
    // one second the whole preview has to end within five.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

    const QList<RenamePreview::Status> &status = controller.previewStatus();
    for (int i = 0; i < 100; ++i)
        QCOMPARE(controller.proposals().at(i), QStringLiteral("n%1.x").arg(i));
    QCOMPARE(controller.proposals().mid(100), names.mid(100)); // every slow name stays
    const qsizetype stopped = status.count(RenamePreview::Status::overBudget);
    const qsizetype timedOut = status.count(RenamePreview::Status::timedOut);
    QVERIFY(stopped > 0);
    // A slow name ends in one of two ways: tried and timed out, or not tried because the budget
    // was used up. How many fall on each side depends on the machine, so only the sum is fixed.
    QCOMPARE(stopped + timedOut, 2000);
    QCOMPARE(status.last(), RenamePreview::Status::overBudget);
    QCOMPARE(shownNewNames(controller).last(), QStringLiteral("(not computed: out of time)"));
    QCOMPARE(controller.statusLabel()->text(),
             QStringLiteral("The pattern takes too long on %1 names; the preview stopped: %2 "
                            "names stay")
                 .arg(timedOut)
                 .arg(stopped));
    // Only the 100 quick names change; neither kind of stopped name is counted.
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename (100)"));
}

// However long a batch takes, names the rule handles in time are all computed: no time
// limit of the whole preview leaves a tail of a large batch out.
void BatchRenameTest::plainBatchIsPreviewedWhole()
{
    // Large enough that the whole preview takes far longer than the budget of one millisecond set
    // below, which names handled in time must not use up.
    const int count = 300000;
    QList<FileItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        FileItem it; // the preview reads names only
        it.name = QStringLiteral("IMG_%1.jpg").arg(i);
        items << it;
    }
    BatchRenameWindowController controller(items);
    controller.setRunawayBudget(std::chrono::milliseconds(1));
    controller.showWindow();
    QVERIFY(setRule(controller, Mode::findReplace, QStringLiteral("IMG"), QStringLiteral("Photo")));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isPreviewComplete(), 60000);
    const QList<RenamePreview::Status> &status = controller.previewStatus();
    QCOMPARE(status.size(), count);
    QCOMPARE(status.count(RenamePreview::Status::renamed), count);
    // Numbering starts at 0, so the last proposal is "Photo_299999.jpg". A tail left out of the
    // preview would show here.
    QCOMPARE(controller.proposals().last(), QStringLiteral("Photo_%1.jpg").arg(count - 1));
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename (%1)").arg(count));
    QVERIFY(controller.statusLabel()->text().isEmpty());
}

void BatchRenameTest::returnWhilePreviewIsComingWaitsForIt()
{
    // Slow names first, so that the one name that changes comes last.
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << slowName(i);
    names << QStringLiteral("notes.txt");
    // Only this file is made. The slow names keep their names and need no file: the empty list of
    // alerts at the end shows that unchanged items are not touched.
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("notes.txt")), "N"));
    BatchRenameWindowController controller(itemList(names));
    // However slow the machine, the last name is computed.
    controller.setRunawayBudget(std::chrono::minutes(1));
    controller.showWindow();
    QTest::keyClick(controller.modePopup(), Qt::Key_Down);
    QTest::keyClicks(controller.field2(), QStringLiteral("x"));
    QTest::keyClicks(controller.field1(), QStringLiteral("(\\w+\\s?)+$"));
    // Guards the test itself: if the preview were already complete, the Return below would apply
    // at once and prove nothing.
    QVERIFY(!controller.isPreviewComplete());
    QTest::keyClick(controller.field1(), Qt::Key_Return);
    // Return is remembered, not carried out on a partial list, which at this point might lack the
    // one name that changes.
    QVERIFY(controller.window()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!controller.window()->isVisible(), 30000);
    QVERIFY(controller.isPreviewComplete());
    QCOMPARE(contents(), (QStringList{"notes.x:N"}));
    QVERIFY(m_alerts.isEmpty());
}

void BatchRenameTest::closedWindowStopsItsPreview_data()
{
    QTest::addColumn<bool>("destroy"); // the application lets go of it, as at quit
    QTest::newRow("window closed") << false;
    QTest::newRow("controller destroyed") << true;
}

void BatchRenameTest::closedWindowStopsItsPreview()
{
    QFETCH(bool, destroy);
    QStringList names;
    // So many slow names that the worker still has plenty to do when the window goes away.
    for (int i = 0; i < 10000; ++i)
        names << slowName(i);
    auto controller = std::make_unique<BatchRenameWindowController>(itemList(names));
    controller->showWindow();
    QTest::keyClick(controller->modePopup(), Qt::Key_Down);
    QTest::keyClicks(controller->field1(), QStringLiteral("(\\w+\\s?)+$"));
    // Waits for the first results, so that the worker is known to be in the middle of the list
    // when it is stopped.
    QTRY_VERIFY(!controller->proposals().isEmpty());
    QVERIFY(controller->isPreviewRunning());
    QElapsedTimer clock;
    clock.start();
    if (destroy) {
        // The worker is still running here, so the controller goes away while its preview is under
        // way.
        controller.reset();
    } else {
        QPushButton *cancel = nullptr;
        // The button is found by its English title, which relies on the language set in
        // initTestCase.
        for (QPushButton *button : controller->window()->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Cancel"))
                cancel = button;
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!controller->window()->isVisible());
    }
    // The worker stops within one name's time limit, not after the whole budget.
    QVERIFY(BlockingThreads::shared().waitForIdle(std::chrono::milliseconds(1000)));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Null after the reset above, so these checks are for the closed window only.
    if (controller) {
        QVERIFY(!controller->isPreviewRunning());
        // Stopped is not the same as complete: the list still lacks names, and the controller must
        // not pass it off as whole.
        QVERIFY(!controller->isPreviewComplete());
    }
}

void BatchRenameTest::namesPastTheLimitAreMarkedAndCut()
{
    QStringList names;
    for (int i = 0; i < 50; ++i) {
        names << QStringLiteral("n%1").arg(i);
        QVERIFY(TestSupport::writeFile(path(names.last()), "x"));
    }
    BatchRenameWindowController controller(itemList(names));
    controller.showWindow();
    QTest::keyClick(controller.modePopup(), Qt::Key_Down);
    // The dot matches any character, so the template is put in once per character: "n0" turns into
    // 4000 characters and "n10" into 6000.
    QTest::keyClicks(controller.field1(), QStringLiteral("."));
    // A long template is pasted, as a person would.
    QApplication::clipboard()->setText(QString(2000, u'x'));
    controller.field2()->setFocus();
    QTest::keyClick(controller.field2(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(controller.field2()->text().size(), 2000);
    QTRY_VERIFY(controller.isPreviewComplete());
    for (qsizetype i = 0; i < names.size(); ++i) {
        QCOMPARE(controller.previewStatus().at(i), RenamePreview::Status::tooLong);
        // An overlong proposal is kept only up to keptProposalLength, plus one character for the
        // ellipsis that marks the cut. This keeps large batches from holding the full texts.
        QVERIFY(controller.proposals().at(i).size() <= RenamePreview::keptProposalLength + 1);
        QVERIFY(controller.proposals().at(i).endsWith(QChar(0x2026)));
    }
    const QAbstractItemModel *model = controller.tableView()->model();
    QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Name too long: it cannot be given"));
    // The names are marked but still counted, so the user can apply the batch and is told about
    // the failures then.
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename (50)"));

    // Carried out, each one fails as too long and keeps its name.
    QTest::keyClick(controller.field2(), Qt::Key_Return);
    QVERIFY(!controller.window()->isVisible());
    QCOMPARE(m_alerts.size(), 1);
    const QStringList lines = m_alerts[0].informativeText.split(QLatin1Char('\n'));
    // One line per item, in the order of the batch, so the first line belongs to "n0".
    QCOMPARE(lines.size(), 50);
    QVERIFY2(lines[0].startsWith(QStringLiteral("«n0» → «xxx")), qPrintable(lines[0]));
    QVERIFY2(lines[0].endsWith(QStringLiteral("x…»: File name too long")), qPrintable(lines[0]));
    // All 50 items are still there after the failed renames, with no hidden name among them.
    QCOMPARE(contents().size(), 50);
    QVERIFY(FsFixture::leftoverTemporaries(m_dir->path()).isEmpty());
}

TX_TEST_MAIN(BatchRenameTest)
#include "tst_batchrename.moc"
