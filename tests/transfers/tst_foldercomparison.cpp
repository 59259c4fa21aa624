/*
 * Tests the folder comparison from the walk of two real directory trees up to the window that
 * shows the result and starts copies. Most tests build a left and a right tree from short text
 * entries and run the comparison on them. The rows that come back are then flattened to strings
 * such as a=different, so that one list check covers path, state and order. Later tests feed such
 * rows into path selection and copy grouping, or drive the window controller, whose scan reports
 * back through the event loop. The transfer queue is shared by the whole process, so tests that
 * use it work with relative counts and put their prompter back.
 */
#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "transfers/comparewindowcontroller.h"
#include "transfers/conflictarbiter.h"
#include "transfers/foldercomparison.h"
#include "transfers/transferqueue.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FolderComparison;

namespace {

// A fixed whole second, so time differences between the two sides come only from the offsets in
// the entries and not from when the files were written.
constexpr qint64 baseSeconds = 1'700'000'000;

// Makes one item from a short entry below base:
//   "dir/"           a folder
//   "name"           a file of 1 byte at the base time
//   "name=S@T"       a file of S bytes whose time is the base time plus T seconds
//   "name->target"   a symbolic link
bool make(const QString &base, const QString &entry)
{
    const QString full = base + QLatin1Char('/');
    if (entry.endsWith(QLatin1Char('/')))
        return QDir().mkpath(full + entry);
    // The target is stored as written and not resolved, so it is relative to the folder of the
    // link and need not exist. Links are tested before the equals sign, so an entry with an arrow
    // takes no size or time.
    if (const qsizetype arrow = entry.indexOf(QLatin1String("->")); arrow > 0) {
        QDir().mkpath(QFileInfo(full + entry.left(arrow)).path());
        return ::symlink(entry.mid(arrow + 2).toUtf8().constData(),
                         (full + entry.left(arrow)).toUtf8().constData())
               == 0;
    }
    QString name = entry;
    qint64 size = 1;
    double offset = 0;
    if (const qsizetype eq = entry.indexOf(QLatin1Char('=')); eq > 0) {
        name = entry.left(eq);
        const QStringList parts = entry.mid(eq + 1).split(QLatin1Char('@'));
        size = parts.value(0).toLongLong();
        offset = parts.value(1).toDouble();
    }
    // Entries like a/b/c/d=1@0 come without an entry for their folders, so the tests count on this
    // write to create the parents. The time is set afterwards because writing would move it again.
    if (!TestSupport::writeFile(full + name, QByteArray(size, 'x')))
        return false;
    const double when = double(baseSeconds) + offset;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when);
    // The fraction is scaled to nanoseconds and rounded. At this magnitude a double resolves about
    // 0.24 microseconds, so offset 2.001 lands within a fraction of a microsecond of 1,000,000 ns,
    // far finer than the 1 ms the tests need.
    times[0].tv_nsec = times[1].tv_nsec = long((when - double(time_t(when))) * 1e9 + 0.5);
    return ::utimensat(AT_FDCWD, (full + name).toUtf8().constData(), times, 0) == 0;
}

// Keeps the order of the rows, so a comparison with an expected list checks the sorting as well as
// the content.
QStringList describe(const QList<DiffRow> &rows)
{
    // Indexed by the numeric value of the state, so this order must match the order of the
    // DiffState enumerators.
    static const char *names[] = {"onlyLeft", "onlyRight", "different"};
    QStringList out;
    for (const DiffRow &row : rows)
        out << row.path + QLatin1Char('=') + QLatin1String(names[int(row.state)]);
    return out;
}

// One call of the enqueue callback, reduced to values that can be compared without running a
// transfer.
struct Enqueued {
    FileOperations::Kind kind;
    // Relative to the left folder, without a leading slash.
    QStringList sources; // paths
    // Relative to the right folder with the leading slash kept, so it is empty for the top folder
    // itself.
    QString destination;
    // Empty means that no answer is fixed in advance, which the test prints as "ask".
    std::optional<ConflictResolution> preset;
    bool guarded;
};

} // namespace

// Qt Test runs initTestCase once and init before each test function and each data row. A slot
// ending in _data fills the table for the test of the same name.
class FolderComparisonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void diffRows_data();
    void diffRows();
    void relativePathsHaveNoLeadingSlash();
    void unreadableSideIsNeverInSync();
    void unreadableFolderIsCounted();
    void selectedPaths_data();
    void selectedPaths();
    void groupsAndPresets();
    void changedDestinationGoesToThePrompt();
    void windowStatesAndCounts();
    void closingStopsTheWalk();

private:
    QString left() const { return m_dir->path() + QStringLiteral("/L"); }
    QString right() const { return m_dir->path() + QStringLiteral("/R"); }
    // Replaced in init, which deletes the previous tree, so no row sees files left by another.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void FolderComparisonTest::initTestCase()
{
    // Several tests compare exact label and summary texts, so the language has to be fixed before
    // any of them is produced.
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), 2);
    L10n::resetForTesting();
    TransferQueue::shared().setShowsWindow(false);
}

void FolderComparisonTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root() + QStringLiteral("/cmp-XXXXXX"));
    QVERIFY(m_dir->isValid());
    QDir().mkpath(left());
    QDir().mkpath(right());
}

void FolderComparisonTest::diffRows_data()
{
    QTest::addColumn<QStringList>("leftItems");
    QTest::addColumn<QStringList>("rightItems");
    QTest::addColumn<QStringList>("rows");
    // The tolerance includes its limit: with equal sizes, exactly 2 seconds still counts as the
    // same file, and the next row shows that one millisecond more does not.
    QTest::newRow("2.0 s apart is the same file")
        << QStringList{"a=10@0"} << QStringList{"a=10@2"} << QStringList{};
    QTest::newRow("2.001 s apart differs")
        << QStringList{"a=10@0"} << QStringList{"a=10@2.001"} << QStringList{"a=different"};
    QTest::newRow("size differs") << QStringList{"a=10@0"} << QStringList{"a=11@0"}
                                  << QStringList{"a=different"};
    // A clash of kinds gives a row for x itself, and the contents of the folder are still listed,
    // as present on that side only.
    QTest::newRow("file against folder, folder contents on its side")
        << QStringList{"x=3@0"} << QStringList{"x/", "x/in=1@0"}
        << QStringList{"x=different", "x/in=onlyRight"};
    QTest::newRow("two folders give no row of their own")
        << QStringList{"d/", "d/f=1@0"} << QStringList{"d/", "d/f=1@0", "d/g=1@0"}
        << QStringList{"d/g=onlyRight"};
    // Writing s/.DS_Store also creates s on the left, so the right side needs s/ as well or the
    // folder would appear as a row.
    QTest::newRow(".DS_Store skipped at any depth, other hidden items kept")
        << QStringList{".DS_Store", "s/.DS_Store", ".hidden"} << QStringList{"s/"}
        << QStringList{".hidden=onlyLeft"};
    // If the link were followed, link/t would show up as a second row.
    QTest::newRow("links are entries, never descended")
        << QStringList{"target/", "target/t=1@0", "link->target"}
        << QStringList{"target/", "target/t=1@0"} << QStringList{"link=onlyLeft"};
    // Byte order would give File2, file1, file10. The expected order ignores case and compares
    // digit runs as numbers, so 2 comes before 10.
    QTest::newRow("listing order: numeric, case-insensitive")
        << QStringList{"file10", "File2", "file1"} << QStringList{}
        << QStringList{"file1=onlyLeft", "File2=onlyLeft", "file10=onlyLeft"};
    // Each missing level gets its own row, while a exists on both sides and gives none.
    QTest::newRow("deep path only on the right")
        << QStringList{"a/"} << QStringList{"a/b/c/d=1@0"}
        << QStringList{"a/b=onlyRight", "a/b/c=onlyRight", "a/b/c/d=onlyRight"};
}

void FolderComparisonTest::diffRows()
{
    QFETCH(QStringList, leftItems);
    QFETCH(QStringList, rightItems);
    QFETCH(QStringList, rows);
    for (const QString &entry : leftItems)
        QVERIFY2(make(left(), entry), qPrintable(entry));
    for (const QString &entry : rightItems)
        QVERIFY2(make(right(), entry), qPrintable(entry));
    const Result result = compare(left(), right());
    QCOMPARE(describe(result.rows), rows);
    QCOMPARE(result.unreadable, 0);
}

void FolderComparisonTest::relativePathsHaveNoLeadingSlash()
{
    QVERIFY(make(left(), QStringLiteral("sub/f")));
    // A folder named with a trailing slash has the same prefix as without.
    const Tree tree = scanTree(left() + QStringLiteral("///"));
    // The keys are raw bytes and are sorted here, so the check does not depend on the iteration
    // order of the container.
    QStringList keys;
    for (auto it = tree.entries.cbegin(); it != tree.entries.cend(); ++it)
        keys << QString::fromUtf8(it.key());
    keys.sort();
    QCOMPARE(keys, (QStringList{"sub", "sub/f"}));
    // Names that are not UTF-8 survive as their bytes.
    QVERIFY(TestSupport::writeFile(left() + QStringLiteral("/x")));
    // The byte e9 alone is not valid UTF-8, so the name is built as bytes and given straight to
    // the system call instead of passing through a QString.
    QVERIFY(::rename((left() + QStringLiteral("/x")).toUtf8().constData(),
                     (left().toUtf8() + "/caf\xe9").constData())
            == 0);
    const Result result = compare(left(), right());
    // The right side is empty, so the rows are sub, sub/f and the renamed file.
    QVERIFY(result.rows.size() == 3);
    bool found = false;
    // Encoding the row's path must give back the original byte. A lossy conversion would make the
    // file impossible to find again when it is copied.
    for (const DiffRow &row : result.rows)
        found |= PathCodec::encode(row.path) == QByteArray("caf\xe9");
    QVERIFY(found);
    ::unlink((left().toUtf8() + "/caf\xe9").constData());
}

void FolderComparisonTest::unreadableSideIsNeverInSync()
{
    // Neither folder exists, and each missing root counts as one unreadable item. Without that
    // count, two empty results would look like two equal folders.
    const Result both = compare(left() + QStringLiteral("/gone"),
                                right() + QStringLiteral("/gone"));
    QVERIFY(both.rows.isEmpty());
    QCOMPARE(both.unreadable, 2);
    QCOMPARE(summary(both), QStringLiteral("2 items could not be read"));

    QVERIFY(make(right(), QStringLiteral("f")));
    // The readable side still yields its rows, and the summary reports both the difference and the
    // failure.
    const Result one = compare(left() + QStringLiteral("/gone"), right());
    QCOMPARE(describe(one.rows), QStringList{"f=onlyRight"});
    QCOMPARE(summary(one), QStringLiteral("1 differences; 1 item could not be read"));

    QCOMPARE(summary(compare(right(), right())), QStringLiteral("Both panes are in sync."));
}

void FolderComparisonTest::unreadableFolderIsCounted()
{
    // Permission bits do not stop root from reading, so the locked folder below would be readable.
    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    QVERIFY(make(left(), QStringLiteral("locked/inside")));
    QVERIFY(make(right(), QStringLiteral("locked/inside")));
    QVERIFY(::chmod((left() + QStringLiteral("/locked")).toUtf8().constData(), 0) == 0);
    // The mode is restored right after the comparison, because a failing check returns from the
    // function and would leave a folder that cannot be cleaned up.
    const Result result = compare(left(), right());
    ::chmod((left() + QStringLiteral("/locked")).toUtf8().constData(), 0755);
    // Only the left copy is locked, so the count is 1 although the folder exists on both sides.
    QCOMPARE(result.unreadable, 1);
    QVERIFY(summary(result) != QStringLiteral("Both panes are in sync."));
}

void FolderComparisonTest::selectedPaths_data()
{
    QTest::addColumn<QStringList>("rows"); // path=state
    QTest::addColumn<QStringList>("toRight");
    QTest::addColumn<QStringList>("toLeft");
    QTest::newRow("a folder copied whole carries what is under it")
        << QStringList{"d=onlyLeft", "d/1=onlyLeft", "d/2=onlyLeft", "e=onlyRight"}
        << QStringList{"d"} << QStringList{"e"};
    // Going left, a/b stays in the list although a is also a row, because a has state onlyLeft and
    // is not selected in that direction. Only a selected ancestor absorbs a path.
    QTest::newRow("different rows go both ways; plain order, upper case first")
        << QStringList{"b=different", "a=onlyLeft", "A=onlyLeft", "a/b=onlyRight"}
        << QStringList{"A", "a", "b"} << QStringList{"a/b", "b"};
    // Going left, both rows are selected, but x already carries x/in. Going right, x/in is ruled
    // out by its state.
    QTest::newRow("file against folder: the folder's rows add nothing")
        << QStringList{"x=different", "x/in=onlyRight"} << QStringList{"x"} << QStringList{"x"};
}

void FolderComparisonTest::selectedPaths()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, toRight);
    QFETCH(QStringList, toLeft);
    QList<DiffRow> diffRows;
    for (const QString &r : rows) {
        const QStringList parts = r.split(QLatin1Char('='));
        const DiffState state = parts[1] == QLatin1String("onlyLeft")    ? DiffState::onlyLeft
                                : parts[1] == QLatin1String("onlyRight") ? DiffState::onlyRight
                                                                         : DiffState::different;
        // The last two fields stay empty, since the expected selection follows from path and state
        // alone.
        diffRows.append({parts[0], state, {}, {}});
    }
    QCOMPARE(paths(diffRows, {DiffState::onlyLeft, DiffState::different}), toRight);
    QCOMPARE(paths(diffRows, {DiffState::onlyRight, DiffState::different}), toLeft);
}

// Checks how selected paths are split into copy tasks: one group per destination folder, and
// within it separate tasks for items that replace something and items that are new. The folders a
// and A must stay distinct, so this needs a case-sensitive file system.
void FolderComparisonTest::groupsAndPresets()
{
    for (const char *entry : {"top=1@0", "a/b/changed=1@0", "a/b/new=1@0", "a/z=1@0", "A/y=1@0",
                              "onlyhere/1", "onlyhere/2", "n/m/new"})
        QVERIFY(make(left(), QString::fromUtf8(entry)));
    for (const char *entry : {"top=2@0", "a/b/changed=2@0", "A/", "n/"})
        QVERIFY(make(right(), QString::fromUtf8(entry)));
    // Taken while n is still a folder on both sides, so the rows list n/m as missing on the right.
    // The change that follows makes the result stale on purpose.
    const Result result = compare(left(), right());
    // A plain file turns up where a destination folder is needed.
    QVERIFY(QDir(right() + QStringLiteral("/n")).removeRecursively());
    QVERIFY(TestSupport::writeFile(right() + QStringLiteral("/n")));
    QList<Enqueued> tasks;
    // Stands in for the real queue. It captures local variables by reference and must be called
    // before copy returns, since the list is read directly afterwards.
    const Enqueue record = [&](FileOperations::Kind kind, const QList<QUrl> &sources,
                               const QUrl &destination, std::optional<ConflictResolution> preset,
                               ReplaceGuard guard) {
        QStringList names;
        // The extra 1 drops the slash after the left folder. The destination below is cut without
        // it, so R/a/b becomes /a/b and R becomes empty.
        for (const QUrl &u : sources)
            names << PathCodec::fromUrl(u).mid(left().size() + 1);
        tasks.append({kind, names, PathCodec::fromUrl(destination).mid(right().size()), preset,
                      bool(guard)});
    };
    // The folder onlyhere is passed as one path, so its two files do not appear as sources of
    // their own.
    copy(result.rows, paths(result.rows, {DiffState::onlyLeft, DiffState::different}), left(),
         right(), DiffState::onlyLeft, record);

    QStringList got;
    for (const Enqueued &t : tasks) {
        QVERIFY(t.kind == FileOperations::Kind::copy);
        // A guard comes with a replace task and with no other, as only there can an existing item
        // be overwritten without a question.
        QCOMPARE(t.guarded, t.preset == ConflictResolution::replace);
        got << (t.destination.isEmpty() ? QStringLiteral("(top)") : t.destination)
                   + QLatin1Char(' ')
                   + (t.preset ? QStringLiteral("replace") : QStringLiteral("ask"))
                   + QLatin1Char(' ') + t.sources.join(QLatin1Char(','));
    }
    // Destinations are in plain order, with /A before /a, and the replace task comes before the
    // ask task for the same folder. For /a/b this gives changed first, then new.
    QCOMPARE(got,
             (QStringList{"(top) replace top", "(top) ask onlyhere", "/A ask A/y", "/a ask a/z",
                          "/a/b replace a/b/changed", "/a/b ask a/b/new", "/n ask n/m"}));
    // Destination folders are made before the copies run; a file in the way stays a file.
    QVERIFY(QFileInfo(right() + QStringLiteral("/a")).isDir());
    QVERIFY(QFileInfo(right() + QStringLiteral("/n")).isFile());
}

void FolderComparisonTest::changedDestinationGoesToThePrompt()
{
    for (const char *entry : {"same=1@0", "moved=1@0"})
        QVERIFY(make(left(), QString::fromUtf8(entry)));
    for (const char *entry : {"same=2@0", "moved=2@0"})
        QVERIFY(make(right(), QString::fromUtf8(entry)));
    CompareWindowController controller(PathCodec::toUrl(left()), PathCodec::toUrl(right()));
    // The scan is already under way when the spy is attached. That works because the signal
    // arrives through the event loop, which first runs in the wait below.
    QSignalSpy finished(&controller, &CompareWindowController::scanFinished);
    QVERIFY(finished.wait(10000));
    // Someone writes to one destination item after the comparison.
    QVERIFY(make(right(), QStringLiteral("moved=5@100")));

    QStringList asked;
    // Answers with skip and notes the item, so the list shows exactly which items led to a
    // question.
    TransferQueue::shared().setPrompter([&](const QString &item, const QString &,
                                            std::function<void(ConflictArbiter::Answer)> reply) {
        asked << item;
        reply(ConflictArbiter::Answer{ConflictResolution::skip, false});
    });
    // Earlier tasks may still be in the shared queue, so only the increase is checked. Both files
    // replace something in the same folder and therefore form one task.
    const qsizetype before = TransferQueue::shared().tasks().size();
    controller.copyRightButton()->click();
    QVERIFY(!controller.window()->isVisible());
    QCOMPARE(TransferQueue::shared().tasks().size(), before + 1);
    const TransferTaskPtr task = TransferQueue::shared().tasks().last();
    // The copy runs on after the click, so the file checks have to wait until the task is no
    // longer active.
    QTRY_VERIFY_WITH_TIMEOUT(!task->state.isActive(), 10000);
    // The prompter refers to the local list asked and must not outlive this function.
    TransferQueue::shared().setPrompter({});
    QCOMPARE(asked, QStringList{"moved"});
    // The left file has 1 byte and the right one had 2, so size 1 proves the replacement. For
    // moved, size 5 is the later write; a copy would have left 1.
    QCOMPARE(QFileInfo(right() + QStringLiteral("/same")).size(), 1); // replaced
    QCOMPARE(QFileInfo(right() + QStringLiteral("/moved")).size(), 5); // kept
}

void FolderComparisonTest::windowStatesAndCounts()
{
    QVERIFY(make(left(), QStringLiteral("diff=1@0")));
    QVERIFY(make(right(), QStringLiteral("diff=2@0")));
    QVERIFY(make(right(), QStringLiteral("onlyright")));
    CompareWindowController controller(PathCodec::toUrl(left()), PathCodec::toUrl(right()));
    // No event loop has run since construction, so the result cannot have been delivered yet and
    // the initial state is still visible.
    QCOMPARE(controller.statusLabel()->text(), QStringLiteral("Comparing…"));
    QVERIFY(!controller.copyRightButton()->isEnabled());
    QVERIFY(!controller.copyLeftButton()->isEnabled());
    QSignalSpy finished(&controller, &CompareWindowController::scanFinished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(controller.statusLabel()->text(), QStringLiteral("2 differences"));
    // The counts include different rows in both directions: diff alone makes 1 to the right, diff
    // and onlyright make 2 to the left.
    QCOMPARE(controller.copyRightButton()->text(), QStringLiteral("Copy missing → (1)"));
    QCOMPARE(controller.copyLeftButton()->text(), QStringLiteral("← Copy missing (2)"));
    QVERIFY(controller.copyRightButton()->isEnabled());
    QCOMPARE(controller.tableView()->model()->rowCount(), 2);
    // Row 0 is diff, which sorts before onlyright; column 1 holds the text of the state.
    QCOMPARE(controller.tableView()->model()->index(0, 1).data().toString(),
             QStringLiteral("Different"));

    // The same folder on both sides gives no rows, so the buttons lose their count and stay
    // disabled after the scan.
    CompareWindowController same(PathCodec::toUrl(left()), PathCodec::toUrl(left()));
    QSignalSpy sameFinished(&same, &CompareWindowController::scanFinished);
    QVERIFY(sameFinished.wait(10000));
    QCOMPARE(same.statusLabel()->text(), QStringLiteral("Both panes are in sync."));
    QCOMPARE(same.copyRightButton()->text(), QStringLiteral("Copy missing →"));
    QVERIFY(!same.copyRightButton()->isEnabled());
    QVERIFY(!same.copyLeftButton()->isEnabled());
}

void FolderComparisonTest::closingStopsTheWalk()
{
    // A tree large enough that the walk is still running when the window closes.
    for (int d = 0; d < 200; ++d) {
        const QString folder = left() + QStringLiteral("/d%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 50; ++f)
            ::close(::open((folder + QStringLiteral("/f%1").arg(f)).toUtf8().constData(),
                           O_CREAT | O_WRONLY, 0644));
    }
    // Set before the call, so the outcome does not depend on timing: the comparison must report
    // that it was stopped and return no partial rows.
    std::atomic<bool> stop{true};
    const Result stopped = compare(left(), right(), &stop);
    QVERIFY(stopped.stopped);
    QVERIFY(stopped.rows.isEmpty());

    auto controller = std::make_unique<CompareWindowController>(PathCodec::toUrl(left()),
                                                                PathCodec::toUrl(right()));
    QSignalSpy finished(controller.get(), &CompareWindowController::scanFinished);
    controller->showWindow();
    // Closed before control returns to the event loop, so the result cannot have been delivered in
    // between.
    controller->window()->close();
    // Runs the event loop long enough for a late result to arrive if one were still sent.
    QTest::qWait(300);
    QCOMPARE(finished.count(), 0);
    // The scanning state ends only with a delivered result, so it remains set after closing.
    QVERIFY(controller->isScanning());
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
TX_TEST_MAIN(FolderComparisonTest)
#include "tst_foldercomparison.moc"
