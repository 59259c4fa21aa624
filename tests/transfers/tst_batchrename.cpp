#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/copyengine.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "transfers/batchrename.h"
#include "transfers/batchrenamewindowcontroller.h"
#include "transfers/fsfixture.h"
#include "transfers/renamepreview.h"

#include <QApplication>
#include <QComboBox>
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
    void collisions_data();
    void collisions();
    void collisionsAreMarkedAndStopRename();
    void runawayPatternIsMarked();
    void applyOnRealFolders_data();
    void applyOnRealFolders();
    void failedMoveBackNamesTheHiddenItem();
    void applyFromTheWindow();
    void failedRenameKeepsTheWindow();

private:
    QString path(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    FileItem item(const QString &rel) const
    {
        FileItem it;
        it.name = rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1);
        it.setUrl(PathCodec::toUrl(path(rel)));
        return it;
    }
    // "name:content" of every item below the folder, hidden included, sorted.
    QStringList contents() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<AlertRequest> m_alerts;
};

void BatchRenameTest::initTestCase()
{
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), 2);
    L10n::resetForTesting();
}

void BatchRenameTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root() + QStringLiteral("/ren-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_alerts.clear();
    Alerts::setPresenter([this](const AlertRequest &request) {
        m_alerts.append(request);
        return 0;
    });
}

void BatchRenameTest::cleanup()
{
    Alerts::setPresenter({});
    CopyEngine::setShared(nullptr);
}

QStringList BatchRenameTest::contents() const
{
    QStringList out;
    QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = p.mid(m_dir->path().size() + 1);
        if (QFileInfo(p).isDir())
            out << rel + QLatin1Char('/');
        else
            out << rel + QLatin1Char(':') + QString::fromUtf8(TestSupport::readFile(p));
    }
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
    const auto row = [](const char *tag, Mode mode, const QString &f1, const QString &f2,
                        const QStringList &names, const QStringList &expected) {
        QTest::newRow(tag) << int(mode) << f1 << f2 << names << expected;
    };
    row("replace takes in the extension", Mode::findReplace, "a", "o", {"banana.tar"},
        {"bonono.tor"});
    row("replace is case-sensitive", Mode::findReplace, "A", "o", {"banana.txt"}, {"banana.txt"});
    row("empty find changes nothing", Mode::findReplace, "", "x", {"a.txt"}, {"a.txt"});
    row("replace by nothing", Mode::findReplace, "a.txt", "", {"a.txt"}, {""});
    row("regex groups", Mode::regularExpression, "(\\d+)", "[$1]", {"a12b3.txt"},
        {"a[12]b[3].txt"});
    row("regex escape in template", Mode::regularExpression, "b", "\\$1", {"abc"}, {"a$1c"});
    row("invalid pattern", Mode::regularExpression, "(", "x", {"a(b"}, {"a(b"});
    row("missing group", Mode::regularExpression, "(a)", "$2", {"abc"}, {"abc"});
    row("template naming no group", Mode::regularExpression, "a", "$x", {"abc"}, {"abc"});
    row("a pattern that backtracks without end leaves the name", Mode::regularExpression,
        "(\\w+\\s?)+$", "x", {"holiday photos from the beach at sunset with friends 2023 (2).jpg"},
        {"holiday photos from the beach at sunset with friends 2023 (2).jpg"});
    row("prefix", Mode::prefix, "2024-", "", {"notes.txt"}, {"2024-notes.txt"});
    row("suffix before the last extension", Mode::suffix, "_v2", "",
        {"report.final.pdf", "Makefile", "Photos.2023", ".bashrc"},
        {"report.final_v2.pdf", "Makefile_v2", "Photos_v2.2023", ".bashrc_v2"});
    row("number with #", Mode::number, "File #", "1", {"a.jpg", "b.png", "c"},
        {"File 1.jpg", "File 2.png", "File 3"});
    row("number appended after a blank", Mode::number, "IMG", "007", {"x.jpg", "y"},
        {"IMG 7.jpg", "IMG 8"});
    row("start that is no number", Mode::number, "N", "x", {"a", "b"}, {"N 1", "N 2"});
    row("negative start", Mode::number, "#", "-1", {"a", "b", "c"}, {"-1", "0", "1"});
    row("every # replaced", Mode::number, "#-#", "5", {"a.txt"}, {"5-5.txt"});
    row("start beyond 64 bits counts as no number", Mode::number, "#", "9223372036854775808", {"a"},
        {"1"});
    row("counter overflow leaves the name", Mode::number, "#", "9223372036854775806",
        {"a", "b", "c"}, {"9223372036854775806", "9223372036854775807", "c"});
}

void BatchRenameTest::proposals()
{
    QFETCH(int, mode);
    QFETCH(QString, field1);
    QFETCH(QString, field2);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    QStringList got;
    for (qsizetype i = 0; i < names.size(); ++i)
        got << BatchRename::proposal(Mode(mode), names[i], i, field1, field2);
    QCOMPARE(got, expected);
}

void BatchRenameTest::previewFollowsTyping()
{
    BatchRenameWindowController controller(
        {item(QStringLiteral("banana.txt")), item(QStringLiteral("kiwi"))});
    controller.showWindow();
    QCOMPARE(controller.window()->windowTitle(), QStringLiteral("Batch Rename (2)"));
    QTRY_VERIFY(controller.isPreviewCurrent());
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename"));
    QVERIFY(!controller.applyButton()->isEnabled());

    QTest::keyClicks(controller.field1(), QStringLiteral("an"));
    QTest::keyClicks(controller.field2(), QStringLiteral("AN"));
    QTRY_COMPARE(controller.proposals(), (QStringList{"bANANa.txt", "kiwi"}));
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename (1)"));
    QVERIFY(controller.applyButton()->isEnabled());
    QCOMPARE(controller.tableView()->model()->index(0, 1).data().toString(),
             QStringLiteral("bANANa.txt"));

    controller.modePopup()->setCurrentIndex(int(Mode::regularExpression));
    QCOMPARE(controller.field1Label()->text(), QStringLiteral("Pattern:"));
    QTest::keyClick(controller.field1(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(controller.field1(), QStringLiteral("("));
    QTRY_COMPARE(controller.proposals(), (QStringList{"banana.txt", "kiwi"}));
    QTRY_VERIFY(controller.isPreviewCurrent());
    QVERIFY(!controller.applyButton()->isEnabled());

    controller.modePopup()->setCurrentIndex(int(Mode::prefix));
    QVERIFY(controller.field2()->isHidden());
    QVERIFY(controller.field2Label()->isHidden());
}

void BatchRenameTest::numberModeFillsEmptyFields()
{
    BatchRenameWindowController controller(
        {item(QStringLiteral("a.jpg")), item(QStringLiteral("b.png")), item(QStringLiteral("c"))});
    controller.modePopup()->setCurrentIndex(int(Mode::number));
    QCOMPARE(controller.field1()->text(), QStringLiteral("File #"));
    QCOMPARE(controller.field2()->text(), QStringLiteral("1"));
    QTRY_COMPARE(controller.proposals(), (QStringList{"File 1.jpg", "File 2.png", "File 3"}));
    controller.modePopup()->setCurrentIndex(int(Mode::findReplace));
    QCOMPARE(controller.field1()->text(), QStringLiteral("File #"));
    QTRY_COMPARE(controller.proposals(), (QStringList{"a.jpg", "b.png", "c"}));
}

void BatchRenameTest::collisions_data()
{
    QTest::addColumn<QStringList>("files"); // made first
    QTest::addColumn<QStringList>("items"); // handed over
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("field1");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QString>("status"); // per item: - unchanged, r renamed, c collision
    QTest::newRow("a name outside the batch")
        << QStringList{"a", "c"} << QStringList{"a"} << int(Mode::findReplace) << "a"
        << "c"
        << "c";
    QTest::newRow("two new names alike")
        << QStringList{"a1", "a2", "b"} << QStringList{"a1", "a2", "b"}
        << int(Mode::regularExpression) << "\\d"
        << ""
        << "cc-";
    QTest::newRow("a name an unchanged item keeps")
        << QStringList{"a", "ab"} << QStringList{"a", "ab"} << int(Mode::findReplace) << "b"
        << ""
        << "-c";
    QTest::newRow("names the batch frees: a shift")
        << QStringList{"1", "2", "3"} << QStringList{"1", "2", "3"} << int(Mode::number) << "#"
        << "2"
        << "rrr";
    QTest::newRow("alike names in different folders")
        << QStringList{"d1/a", "d2/a"} << QStringList{"d1/a", "d2/a"} << int(Mode::prefix) << "x"
        << ""
        << "rr";
    QTest::newRow("an invalid name is refused, not marked")
        << QStringList{"a", "b"} << QStringList{"a", "b"} << int(Mode::findReplace) << "a"
        << ""
        << "r-";
}

void BatchRenameTest::collisions()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, items);
    QFETCH(int, mode);
    QFETCH(QString, field1);
    QFETCH(QString, field2);
    QFETCH(QString, status);
    for (const QString &f : files)
        QVERIFY(TestSupport::writeFile(path(f), "x"));
    QList<FileItem> list;
    for (const QString &rel : items)
        list << item(rel);
    const RenamePreview::Result result = RenamePreview::compute(list, Mode(mode), field1, field2,
                                                                RenamePreview::readFolders(list),
                                                                [] { return false; });
    QString got;
    for (const RenamePreview::Status s : result.status)
        got += s == RenamePreview::Status::unchanged   ? u'-'
               : s == RenamePreview::Status::renamed   ? u'r'
               : s == RenamePreview::Status::collision ? u'c'
                                                       : u't';
    QCOMPARE(got, status);
    QCOMPARE(result.collisions, status.count(u'c'));
    QCOMPARE(result.changed, status.count(u'r'));
}

void BatchRenameTest::collisionsAreMarkedAndStopRename()
{
    for (const char *name : {"a.txt", "b.txt", "new-b.txt"})
        QVERIFY(TestSupport::writeFile(path(QString::fromLatin1(name)), "x"));
    BatchRenameWindowController controller(
        {item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt"))});
    controller.showWindow();
    controller.modePopup()->setCurrentIndex(int(Mode::prefix));
    QTest::keyClicks(controller.field1(), QStringLiteral("new-"));
    QTRY_COMPARE(controller.proposals(), (QStringList{"new-a.txt", "new-b.txt"}));
    QTRY_VERIFY(controller.isPreviewCurrent());
    const QAbstractItemModel *model = controller.tableView()->model();
    QVERIFY(model->index(0, 1).data(Qt::ToolTipRole).isNull());
    QVERIFY(!model->index(1, 1).data(Qt::ToolTipRole).toString().isEmpty());
    QVERIFY(model->index(1, 1).data(Qt::ForegroundRole)
            != model->index(0, 1).data(Qt::ForegroundRole));
    QCOMPARE(controller.statusLabel()->text(), QStringLiteral("1 new name is already taken"));
    QVERIFY(!controller.applyButton()->isEnabled());
    QTest::keyClick(controller.field1(), Qt::Key_Return);
    QVERIFY(controller.window()->isVisible());
    QVERIFY(m_alerts.isEmpty());
    QCOMPARE(contents(), (QStringList{"a.txt:x", "b.txt:x", "new-b.txt:x"}));

    // Another prefix clears the clash and renames both.
    QTest::keyClicks(controller.field1(), QStringLiteral("x"));
    QTRY_VERIFY(controller.isPreviewCurrent() && controller.applyButton()->isEnabled());
    QCOMPARE(controller.statusLabel()->text(), QString());
    QTest::keyClick(controller.field1(), Qt::Key_Return);
    QVERIFY(!controller.window()->isVisible());
    QCOMPARE(contents(), (QStringList{"new-b.txt:x", "new-xa.txt:x", "new-xb.txt:x"}));
}

void BatchRenameTest::runawayPatternIsMarked()
{
    const QString slow = QStringLiteral(
        "holiday photos from the beach at sunset with friends 2023 (2).jpg");
    BatchRenameWindowController controller({item(slow), item(QStringLiteral("notes.txt"))});
    controller.showWindow();
    controller.modePopup()->setCurrentIndex(int(Mode::regularExpression));
    controller.field2()->setText(QStringLiteral("x"));
    QTest::keyClicks(controller.field1(), QStringLiteral("(\\w+\\s?)+$"));
    QTRY_VERIFY(controller.isPreviewCurrent());
    QCOMPARE(controller.preview().timedOut, 1);
    QCOMPARE(controller.proposals(), (QStringList{slow, "notes.x"}));
    QCOMPARE(controller.tableView()->model()->index(0, 1).data().toString(),
             QStringLiteral("(the pattern takes too long)"));
    QCOMPARE(controller.statusLabel()->text(),
             QStringLiteral("The pattern takes too long on 1 name"));
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename (1)"));
}

void BatchRenameTest::applyOnRealFolders_data()
{
    QTest::addColumn<QStringList>("files"); // name:content made first
    QTest::addColumn<QStringList>("items"); // relative paths handed over
    QTest::addColumn<QStringList>("proposals");
    QTest::addColumn<QStringList>("after"); // contents() afterwards
    QTest::addColumn<QStringList>("errors");
    const QString tooLong(256, QLatin1Char('n'));
    QTest::newRow("swap") << QStringList{"a:A", "b:B"} << QStringList{"a", "b"}
                          << QStringList{"b", "a"} << QStringList{"a:B", "b:A"} << QStringList{};
    QTest::newRow("shift") << QStringList{"1:one", "2:two", "3:three"} << QStringList{"1", "2", "3"}
                           << QStringList{"2", "3", "4"} << QStringList{"2:one", "3:two", "4:three"}
                           << QStringList{};
    QTest::newRow("two onto one name")
        << QStringList{"a:A", "b:B"} << QStringList{"a", "b"} << QStringList{"x", "x"}
        << QStringList{"b:B", "x:A"}
        << QStringList{"«b» → «x»: an item with that name already exists"};
    QTest::newRow("unrelated name never overwritten")
        << QStringList{"a:A", "c:C"} << QStringList{"a"} << QStringList{"c"}
        << QStringList{"a:A", "c:C"}
        << QStringList{"«a» → «c»: an item with that name already exists"};
    QTest::newRow("item gone since the window opened")
        << QStringList{"b:B"} << QStringList{"a", "b"} << QStringList{"y", "z"}
        << QStringList{"z:B"} << QStringList{"«a»: No such file or directory"};
    QTest::newRow("several folders")
        << QStringList{"d1/a:1", "d2/a:2"} << QStringList{"d1/a", "d2/a"} << QStringList{"z", "z"}
        << QStringList{"d1/", "d1/z:1", "d2/", "d2/z:2"} << QStringList{};
    QTest::newRow("invalid names refused up front")
        << QStringList{"a:A", "b:B", "c:C", "d:D", "e:E"} << QStringList{"a", "b", "c", "d", "e"}
        << QStringList{"", "x/y", ".", "..", tooLong}
        << QStringList{"a:A", "b:B", "c:C", "d:D", "e:E"}
        << QStringList{"“” is not a valid name.", "“x/y” is not a valid name.",
                       "“.” is not a valid name.", "“..” is not a valid name.",
                       "“" + tooLong + "” is not a valid name."};
    QTest::newRow("unchanged names are not touched")
        << QStringList{"a:A"} << QStringList{"a"} << QStringList{"a"} << QStringList{"a:A"}
        << QStringList{};
}

void BatchRenameTest::applyOnRealFolders()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, items);
    QFETCH(QStringList, proposals);
    QFETCH(QStringList, after);
    QFETCH(QStringList, errors);
    for (const QString &f : files) {
        const qsizetype colon = f.indexOf(QLatin1Char(':'));
        QVERIFY(TestSupport::writeFile(path(f.left(colon)), f.mid(colon + 1).toUtf8()));
    }
    QList<FileItem> list;
    for (const QString &rel : items)
        list << item(rel);
    QCOMPARE(BatchRename::apply(list, proposals), errors);
    QCOMPARE(contents(), after);
    QVERIFY(FsFixture::leftoverTemporaries(m_dir->path()).isEmpty());
}

void BatchRenameTest::failedMoveBackNamesTheHiddenItem()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("a")), "A"));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("x")), "X"));
    FsFixture::HookedEngine engine;
    // Another program takes the old name while the item waits under its hidden one.
    engine.beforeRename = [this](const QString &target) {
        if (target == path(QStringLiteral("a")))
            TestSupport::writeFile(target, "intruder");
    };
    CopyEngine::setShared(&engine);
    const QStringList errors = BatchRename::apply({item(QStringLiteral("a"))},
                                                  {QStringLiteral("x")});
    CopyEngine::setShared(nullptr);
    QCOMPARE(errors.size(), 1);
    const QStringList hidden =
        FsFixture::entriesStartingWith(m_dir->path(), QLatin1String(BatchRename::temporaryPrefix));
    QCOMPARE(hidden.size(), 1);
    QVERIFY2(errors[0].startsWith(
                 QStringLiteral("«a» → «x»: an item with that name already exists")),
             qPrintable(errors[0]));
    QVERIFY2(errors[0].contains(hidden[0]), qPrintable(errors[0]));
    QCOMPARE(TestSupport::readFile(path(hidden[0])), QByteArray("A"));
}

void BatchRenameTest::applyFromTheWindow()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("a.txt")), "A"));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("b.txt")), "B"));
    BatchRenameWindowController controller(
        {item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt"))});
    controller.showWindow();
    controller.modePopup()->setCurrentIndex(int(Mode::prefix));
    QTest::keyClicks(controller.field1(), QStringLiteral("new-"));
    QTRY_VERIFY(controller.isPreviewCurrent() && controller.applyButton()->isEnabled());
    QCOMPARE(controller.applyButton()->text(), QStringLiteral("Rename (2)"));
    QTest::keyClick(controller.field1(), Qt::Key_Return);
    QVERIFY(!controller.window()->isVisible());
    QVERIFY(m_alerts.isEmpty());
    QCOMPARE(contents(), (QStringList{"new-a.txt:A", "new-b.txt:B"}));
}

void BatchRenameTest::failedRenameKeepsTheWindow()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("a.txt")), "A"));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("b.txt")), "B"));
    BatchRenameWindowController controller(
        {item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt"))});
    controller.showWindow();
    controller.modePopup()->setCurrentIndex(int(Mode::prefix));
    QTest::keyClicks(controller.field1(), QStringLiteral("new-"));
    QTRY_VERIFY(controller.isPreviewCurrent() && controller.applyButton()->isEnabled());
    // Someone else removes an item after the preview was made.
    QVERIFY(QFile::remove(path(QStringLiteral("b.txt"))));
    QTest::keyClick(controller.field1(), Qt::Key_Return);
    QCOMPARE(m_alerts.size(), 1);
    QCOMPARE(m_alerts[0].message, QStringLiteral("Some items could not be renamed"));
    QCOMPARE(m_alerts[0].informativeText, QStringLiteral("«b.txt»: No such file or directory"));
    QCOMPARE(contents(), (QStringList{"new-a.txt:A"}));

    // The rule stays, on the names as they are now.
    QVERIFY(controller.window()->isVisible());
    QCOMPARE(controller.field1()->text(), QStringLiteral("new-"));
    QCOMPARE(controller.items().at(0).name, QStringLiteral("new-a.txt"));
    QCOMPARE(controller.items().at(0).path(), path(QStringLiteral("new-a.txt")));
    QTRY_VERIFY(controller.isPreviewCurrent());
    QCOMPARE(controller.proposals(), (QStringList{"new-new-a.txt", "new-b.txt"}));
}

TX_TEST_MAIN(BatchRenameTest)
#include "tst_batchrename.moc"
