/*
 * Drives a file pane over a real temporary folder tree and checks what its views, tab strip,
 * history, status line and selection show after each action. The tree is built once before the
 * tests and shared by them, so tests that change the list folder put it back before they end. A
 * function ending in _data fills the table for the test of the same name, which then runs once per
 * row. Most checks read the pane right after the call; the QTRY macros are for results that arrive
 * later, from another thread, a timer or the folder watcher.
 */
#include "model/directorymodel.h"
#include "model/fileitem.h"
#include "model/fileitemrows.h"
#include "model/foldersizecache.h"
#include "model/l10n.h"
#include "pane/panebrowserview.h"
#include "pane/panecollectionview.h"
#include "pane/paneitemmodel.h"
#include "pane/panetableview.h"
#include "pane/pathbar.h"
#include "panetestsupport.h"
#include "platform/filelabels.h"
#include "platform/notificationcenter.h"
#include "platform/userdefaults.h"
#include "sftp/remoteitem.h"
#include "sftp/remotelistmodel.h"
#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

namespace {
// QDir drops a trailing slash, so "/x/a" and "/x/a/" both give "a". The parents are lost, which
// means two folders with the same last name compare equal; tests that care about the whole path
// compare toLocalFile() instead.
QString folderName(const QUrl &url)
{
    return QDir(url.toLocalFile()).dirName();
}

// Keeps the order of the list, so a comparison with an expected history checks the order of the
// steps as well as the folders.
QStringList names(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls)
        out << folderName(url);
    return out;
}

// Keeps row order, so comparing the result checks sorting and content together. An empty listing
// gives an empty list.
QStringList names(const FileItemRows &items)
{
    QStringList out;
    for (const FileItem &item : items)
        out << item.name;
    return out;
}
// The paint events a widget receives: how many, and the last one's area and time.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget *widget) : m_widget(widget)
    {
        // The clock starts before the filter is installed because elapsed() means nothing on a
        // timer that was never started, and eventFilter reads it for each paint.
        m_clock.start();
        widget->installEventFilter(this);
    }
    // The destructor calls into the widget, so the widget has to outlive the recorder. The tests
    // get this by declaring the recorder after the pane that owns the viewport.
    ~PaintRecorder() override { m_widget->removeEventFilter(this); }
    int count = 0;
    QRect lastArea;
    // The value -1 is below every time now() can return, so a check such as lastAt >= some moment
    // stays false until a first paint has been seen.
    qint64 lastAt = -1; // ms since the recorder was made
    qint64 now() const { return m_clock.elapsed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++count;
            // The rectangle is the bounding box of what was repainted: two separate strips in one
            // paint event are recorded as one area that covers both and the gap between them.
            lastArea = static_cast<QPaintEvent *>(event)->rect();
            lastAt = m_clock.elapsed();
        }
        // Returning false passes the event on, so the widget still paints itself and recording
        // does not change what is being measured.
        return false;
    }

private:
    QWidget *m_widget;
    QElapsedTimer m_clock;
};

// Selects exactly these rows of the list view, in this order.
void selectListRows(FilePaneViewController &pane, std::initializer_list<int> rowNumbers)
{
    // This is the selection of the list view alone; the icon view has its own. The Rows flag
    // widens each selection to the full row, so selectedIndexes() later holds one index per column
    // and readers have to keep column 0 only.
    QItemSelectionModel *rows = pane.tableView()->selectionModel();
    rows->clearSelection();
    for (int row : rowNumbers)
        rows->select(pane.tableView()->model()->index(row, 0),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
} // namespace

class FilePaneTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Absolute path of the temporary folder, empty until initTestCase sets it. The folder and its
    // contents are removed when m_dir is destroyed with the test object.
    QString m_root;

    // Only joins the two parts. Dots and trailing slashes reach the pane as written, which the
    // tests for "b/." and "a/../b" depend on.
    QUrl url(const QString &relative) const
    {
        return QUrl::fromLocalFile(m_root + QLatin1Char('/') + relative);
    }

    // The leading :: in the body selects the free function. Without it this member's name would
    // hide the other one and the four-argument call would not compile.
    void openTabs(FilePaneViewController &pane, const QStringList &folders, int active)
    {
        ::openTabs(pane, folders, active, [this](const QString &name) { return url(name); });
    }

    // Asks each tab's own model for its folder, so tabs in the background are checked too, not
    // just the one the pane shows.
    QStringList tabFolders(const FilePaneViewController &pane) const
    {
        QStringList out;
        for (const PaneTabPtr &tab : pane.tabs())
            out << folderName(tab->model()->directoryURL());
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The tree is addressed by row number as well as by name. In list, sorted by name, row n
        // is fn.txt for n from 0 to 5; twin repeats f3.txt and f4.txt at rows 0 and 1; cols has
        // one folder and one file. The root itself holds folders only, which the folder size test
        // needs.
        QVERIFY(m_dir.isValid());
        m_root = m_dir.path();
        QVERIFY(TestSupport::makeTree(m_root, {"a/",
                                               "b/",
                                               "c/",
                                               "d/",
                                               "a/inner/",
                                               "list/",
                                               "list/f0.txt",
                                               "list/f1.txt",
                                               "list/f2.txt",
                                               "list/f3.txt",
                                               "list/f4.txt",
                                               "list/f5.txt",
                                               "one/",
                                               "one/only.txt",
                                               "empty/",
                                               "cols/",
                                               "cols/sub/",
                                               "cols/sub/zeta.txt",
                                               "cols/sub/alpha.txt",
                                               "cols/top.txt",
                                               "twin/",
                                               "twin/f3.txt",
                                               "twin/f4.txt",
                                               "twin/g.txt",
                                               "fruit/",
                                               "fruit/apple",
                                               "fruit/apricot",
                                               "fruit/avocado",
                                               "fruit/banana",
                                               "fruit/cherry"}));
    }

    void tabIndexRules_data()
    {
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("operation");
        // A tab index for close, select and detach. The other operations ignore it and their rows
        // carry 0.
        QTest::addColumn<int>("argument");
        QTest::addColumn<QStringList>("expectedTabs");
        QTest::addColumn<int>("expectedActive");

        const QStringList abc{"a", "b", "c"};
        // The new tab opens on the folder of the active one and becomes active itself: a, [b], c
        // turns into a, b, [b], c with the active index going from 1 to 2.
        QTest::newRow("new tab goes after the active one")
            << abc << 1 << "new" << 0 << QStringList{"a", "b", "b", "c"} << 2;
        // When the active tab closes, the tab that moves into its place takes over, or the new
        // last tab if there is none: closing 2 of three leaves index 1, while closing 1 of three
        // keeps index 1, now showing c.
        QTest::newRow("closing the active last tab")
            << abc << 2 << "close" << 2 << QStringList{"a", "b"} << 1;
        QTest::newRow("closing the active middle tab")
            << abc << 1 << "close" << 1 << QStringList{"a", "c"} << 1;
        // Removing a tab before the active one shifts it down, so the index has to drop with it: c
        // goes from index 2 to index 1 and stays the tab shown.
        QTest::newRow("closing a tab before the active one")
            << abc << 2 << "close" << 0 << QStringList{"b", "c"} << 1;
        QTest::newRow("closing a tab after the active one")
            << abc << 0 << "close" << 2 << QStringList{"a", "b"} << 0;
        // Indexes outside the tabs change nothing, neither the list nor the active tab. With three
        // tabs, 3 is the first index past the end.
        QTest::newRow("closing past the end") << abc << 1 << "close" << 3 << abc << 1;
        QTest::newRow("closing a negative index") << abc << 1 << "close" << -1 << abc << 1;
        // The last remaining tab cannot be closed or detached, so a pane has at least one tab and
        // callers may rely on there being an active one.
        QTest::newRow("closing the only tab")
            << QStringList{"a"} << 0 << "close" << 0 << QStringList{"a"} << 0;
        QTest::newRow("close command on the only tab")
            << QStringList{"a"} << 0 << "closeActive" << 0 << QStringList{"a"} << 0;
        QTest::newRow("close command")
            << abc << 0 << "closeActive" << 0 << QStringList{"b", "c"} << 0;
        QTest::newRow("next wraps to the first") << abc << 2 << "next" << 0 << abc << 0;
        QTest::newRow("previous wraps to the last") << abc << 0 << "previous" << 0 << abc << 2;
        QTest::newRow("next with one tab")
            << QStringList{"a"} << 0 << "next" << 0 << QStringList{"a"} << 0;
        QTest::newRow("selecting past the end") << abc << 1 << "select" << 3 << abc << 1;
        QTest::newRow("selecting a negative index") << abc << 1 << "select" << -1 << abc << 1;
        QTest::newRow("detaching the active middle tab")
            << abc << 1 << "detach" << 1 << QStringList{"a", "c"} << 1;
        QTest::newRow("detaching the active last tab")
            << abc << 2 << "detach" << 2 << QStringList{"a", "b"} << 1;
        // Detaching follows the same shift as closing: with b active at index 1, taking out index
        // 0 leaves b at index 0.
        QTest::newRow("detaching before the active tab")
            << abc << 1 << "detach" << 0 << QStringList{"b", "c"} << 0;
        QTest::newRow("detaching the only tab")
            << QStringList{"a"} << 0 << "detach" << 0 << QStringList{"a"} << 0;
    }

    void tabIndexRules()
    {
        QFETCH(QStringList, tabs);
        QFETCH(int, active);
        QFETCH(QString, operation);
        QFETCH(int, argument);
        QFETCH(QStringList, expectedTabs);
        QFETCH(int, expectedActive);

        FilePaneViewController pane;
        openTabs(pane, tabs, active);
        // Read before the operation runs, since afterwards the pane may show another folder. It
        // serves the last check of this test.
        const QString activeFolderBefore = folderName(pane.directoryURL());
        if (operation == "new")
            pane.newTab();
        else if (operation == "close")
            pane.closeTab(argument);
        else if (operation == "closeActive")
            pane.closeTab();
        else if (operation == "next")
            pane.nextTab();
        else if (operation == "previous")
            pane.previousTab();
        else if (operation == "select")
            pane.selectTab(argument);
        else if (operation == "detach")
            pane.detachTab(argument);
        QCOMPARE(tabFolders(pane), expectedTabs);
        QCOMPARE(pane.activeTabIndex(), expectedActive);
        // The right index alone could still go with the wrong folder on show, so the folder is
        // compared through the expected tab list.
        QCOMPARE(folderName(pane.directoryURL()), expectedTabs[expectedActive]);
        // The strip follows: one tile per tab, the active one highlighted.
        QCOMPARE(pane.tabBar()->count(), expectedTabs.size());
        QVERIFY(pane.tabBar()->isTabSelected(expectedActive));
        // A tile offers closing only while there is more than one tab, matching the rule that the
        // last one stays.
        QCOMPARE(pane.tabBar()->isTabClosable(0), expectedTabs.size() > 1);
        // Closing a tab other than the active one must leave the folder shown alone. Rows with an
        // index out of range, -1 and 3, also come through here, as nothing may change for them
        // either.
        if (operation == "close" && argument != active && tabs.size() > 1)
            QCOMPARE(folderName(pane.directoryURL()), activeFolderBefore);
    }

    void history_data()
    {
        // Steps: a folder name navigates there, "<" goes back, ">" goes forward.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        // Both stacks have their next step at the end of the list, as the expected forward list of
        // the first row shows.
        QTest::addColumn<QStringList>("back");
        QTest::addColumn<QStringList>("forward");

        // The walk starts in a, where history() puts the pane. Going to b and c makes back [a, b];
        // the first step back moves c to forward, the second moves b, which leaves back empty and
        // forward [c, b].
        QTest::newRow("back twice")
            << QStringList{"b", "c", "<", "<"} << "a" << QStringList{} << QStringList{"c", "b"};
        QTest::newRow("navigating empties forward")
            << QStringList{"b", "c", "<", "<", "d"} << "d" << QStringList{"a"} << QStringList{};
        // Navigating to d emptied forward and put a on the back stack, so the step back returns to
        // a and leaves d as the only forward entry; c and b are gone.
        QTest::newRow("back after navigating") << QStringList{"b", "c", "<", "<", "d", "<"} << "a"
                                               << QStringList{} << QStringList{"d"};
        // Each move pushes the folder being left, even when it is already in the stack: from a,
        // the steps b, a, b push a, b and a.
        QTest::newRow("entries are never merged")
            << QStringList{"b", "a", "b"} << "b" << QStringList{"a", "b", "a"} << QStringList{};
        QTest::newRow("forward") << QStringList{"b", "<", ">"} << "b" << QStringList{"a"}
                                 << QStringList{};
        QTest::newRow("back with an empty stack")
            << QStringList{"<", "<"} << "a" << QStringList{} << QStringList{};
        QTest::newRow("forward with an empty stack")
            << QStringList{"b", ">"} << "b" << QStringList{"a"} << QStringList{};
        // Forward keeps b here. A real navigation would have emptied it, so this shows that going
        // to the folder already on show is not counted as one.
        QTest::newRow("the folder shown")
            << QStringList{"b", "<", "a"} << "a" << QStringList{} << QStringList{"b"};
        QTest::newRow("the folder shown with dots")
            << QStringList{"b", "<", "a/./inner/.."} << "a" << QStringList{} << QStringList{"b"};
    }

    void history()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(QStringList, back);
        QFETCH(QStringList, forward);

        FilePaneViewController pane;
        // Sets the starting folder without a history entry. If it made one, the rows that go back
        // with an empty stack would not stay in a.
        pane.setDirectoryURL(url("a"));
        for (const QString &step : steps) {
            if (step == "<")
                pane.goBack();
            else if (step == ">")
                pane.goForward();
            else
                pane.navigate(url(step));
        }
        QCOMPARE(folderName(pane.directoryURL()), shown);
        QCOMPARE(names(pane.tabs().first()->backHistory), back);
        QCOMPARE(names(pane.tabs().first()->forwardHistory), forward);
    }

    void navigatingToTheShownFolderDoesNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("same path") << "b";
        QTest::newRow("trailing slash") << "b/";
        QTest::newRow("dot") << "b/.";
        QTest::newRow("dot dot") << "a/../b";
    }

    void navigatingToTheShownFolderDoesNothing()
    {
        QFETCH(QString, target);
        FilePaneViewController pane;
        pane.setDirectoryURL(url("a"));
        pane.navigate(url("b"));
        pane.goBack();
        pane.navigate(url("b")); // forward stack emptied, back [a]
        // The spy is made after the setup navigation, so the count covers only the one call that
        // follows.
        QSignalSpy refreshes(&pane, &FilePaneViewController::refreshStep);
        pane.navigate(url(target));
        QCOMPARE(refreshes.count(), 0);
        // Had the call been taken as a move, b would have been pushed and the back stack would be
        // [a, b].
        QCOMPARE(names(pane.tabs().first()->backHistory), QStringList{"a"});
    }

    void pathsAreComparedExactly()
    {
        // Two spellings of "é" are two folders here.
        const QString composed = QString::fromUtf8("caf\xc3\xa9");
        // This spelling is a plain e followed by the combining acute accent U+0301; the other uses
        // the single character U+00E9. They look alike but differ as strings and as UTF-8 bytes.
        const QString decomposed = QString::fromUtf8("cafe\xcc\x81");
        QVERIFY(QDir(m_root).mkpath(composed));
        QVERIFY(QDir(m_root).mkpath(decomposed));
        FilePaneViewController pane;
        pane.setDirectoryURL(url(composed));
        pane.navigate(url(decomposed));
        // One entry in the back stack shows that the second spelling was taken as a move. With
        // normalised names the two paths would be equal and the call would have done nothing.
        QCOMPARE(pane.tabs().first()->backHistory.size(), 1);
        QCOMPARE(pane.directoryURL().toLocalFile(), url(decomposed).toLocalFile());
    }

    void eachTabHasItsOwnHistory()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("a"));
        pane.navigate(url("b"));
        // The new tab starts in b, the folder of the tab it came from, but with an empty back
        // stack. Going to c and back therefore ends in b, and a further step back has nowhere to
        // go.
        pane.newTab();
        pane.navigate(url("c"));
        pane.goBack();
        QCOMPARE(folderName(pane.directoryURL()), QString("b"));
        pane.goBack(); // the new tab never saw a
        QCOMPARE(folderName(pane.directoryURL()), QString("b"));
        // Tab 0 still has its own back entry a; the steps taken in the other tab did not use it
        // up.
        pane.selectTab(0);
        pane.goBack();
        QCOMPARE(folderName(pane.directoryURL()), QString("a"));
    }

    void refreshOrder()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        using Step = FilePaneViewController::RefreshStep;
        for (auto mode : {FilePaneViewController::PaneViewMode::list,
                          FilePaneViewController::PaneViewMode::columns}) {
            // The mode changes before the signal is connected, so refreshes caused by the switch
            // itself are not recorded among the steps of the reload.
            pane.setViewMode(mode);
            QList<Step> steps;
            // Stays -1 if the status step never comes, a value no row count can have.
            int rowsWhenStatusWasSet = -1;
            auto connection =
                connect(&pane, &FilePaneViewController::refreshStep, this, [&](Step step) {
                    steps << step;
                    if (step == Step::status)
                        rowsWhenStatusWasSet = pane.tableView()->model()->rowCount();
                });
            pane.activeModel()->reload();
            // The lambda holds references to variables of this loop pass. Leaving it connected
            // into the next pass would let it write to variables that are gone.
            disconnect(connection);
            // The reload runs all its steps before it returns, so the list is complete here.
            // Columns mode adds one step between the tab strip and the preview.
            QList<Step> expected{Step::views, Step::status, Step::pathBar, Step::tabBar};
            if (mode == FilePaneViewController::PaneViewMode::columns)
                expected << Step::columns;
            expected << Step::preview;
            QCOMPARE(steps, expected);
            // Six rows were already in the table when the status step ran. Were status to come
            // before views, it would describe the rows from before the change.
            QCOMPARE(rowsWhenStatusWasSet, 6);
        }
    }

    void inactiveTabsShowNothing()
    {
        FilePaneViewController pane;
        openTabs(pane, {"list", "one"}, 1);
        QSignalSpy refreshes(&pane, &FilePaneViewController::refreshStep);
        // Reloads the tab in the background, which has six files, while the shown tab has one. If
        // its change reached the views, the row count below would be 6 rather than 1.
        pane.tabs().first()->model()->reload();
        QCOMPARE(refreshes.count(), 0);
        QCOMPARE(pane.tableView()->model()->rowCount(), 1);
    }

    void statusText_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("selected");
        QTest::addColumn<qint64>("free"); // -1: unknown
        QTest::addColumn<QString>("expected");
        QTest::newRow("one item") << false << 1 << 0 << qint64(-1) << "1 item";
        // Zero takes the plural in both languages. With nothing selected and free space unknown,
        // both of those parts and their separators are left out.
        QTest::newRow("no items") << false << 0 << 0 << qint64(-1) << "0 items";
        // Sizes are in decimal units: 12,300,000,000 bytes divided by 1,000,000,000 gives 12.3 GB.
        QTest::newRow("selected, free space") << false << 40 << 2 << qint64(12'300'000'000)
                                              << "40 items · 2 selected · 12.3 GB available";
        QTest::newRow("one selected") << false << 3 << 1 << qint64(-1) << "3 items · 1 selected";
        QTest::newRow("un elemento") << true << 1 << 0 << qint64(-1) << "1 elemento";
        QTest::newRow("cero elementos") << true << 0 << 0 << qint64(-1) << "0 elementos";
        QTest::newRow("uno seleccionado")
            << true << 5 << 1 << qint64(-1) << "5 elementos · 1 seleccionado";
        // Spanish changes the number format as well as the words: 1,500,000 bytes is 1,5 MB with a
        // decimal comma, and the word for selected takes its plural at 2.
        QTest::newRow("varios seleccionados, espacio libre")
            << true << 5 << 2 << qint64(1'500'000)
            << "5 elementos · 2 seleccionados · 1,5 MB disponibles";
    }

    void statusText()
    {
        QFETCH(bool, spanish);
        QFETCH(int, items);
        QFETCH(int, selected);
        QFETCH(qint64, free);
        QFETCH(QString, expected);
        // The language is a setting shared by the whole process, 1 for Spanish and 2 for English.
        // Each change of it here is followed by resetForTesting() so that the new value takes
        // effect.
        UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey),
                                          spanish ? 1 : 2);
        L10n::resetForTesting();
        // A negative number from the table becomes "unknown". Zero would stay a known amount,
        // which is a different case.
        const std::optional<qint64> available = free < 0 ? std::nullopt : std::optional(free);
        QCOMPARE(FilePaneViewController::statusText(items, selected, available), expected);
        // Back to English for the tests that follow, which compare English text such as "1 item"
        // and look up buttons by English names.
        UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), 2);
        L10n::resetForTesting();
    }

    // A large table a model lets go of is freed away from the main thread, and never on
    // Qt's global pool, which the application object waits for as it goes: a million rows
    // held the end of the process for the seconds they take to free. Here that pool is
    // kept busy; the rows are freed all the same.
    void largeTablesAreNotFreedOnQtsPool_data()
    {
        QTest::addColumn<bool>("remote");
        // The two rows cover separate ways of letting go of a table: local rows are handed to
        // PaneItemModel::discard, remote ones are replaced inside their model by a reload with an
        // empty list.
        QTest::newRow("folder rows") << false;
        QTest::newRow("SFTP rows") << true;
    }
    void largeTablesAreNotFreedOnQtsPool()
    {
        QFETCH(bool, remote);
        QThreadPool *qtPool = QThreadPool::globalInstance();
        const int threads = qtPool->maxThreadCount();
        // With a single thread, one blocked task is enough to stop everything else queued on this
        // pool. The former limit was saved first, as the pool belongs to the whole process.
        qtPool->setMaxThreadCount(1);
        // The semaphore starts with nothing to acquire, so the task started below blocks until the
        // guard releases it.
        QSemaphore busy;
        qtPool->start([&busy] { busy.acquire(); });
        // The guard also runs when a check fails and the test returns early. It must release
        // before it waits, or waitForDone() would never return, and it is declared after the
        // semaphore so that it runs before the semaphore is destroyed.
        const auto freePool = qScopeGuard([&] {
            busy.release();
            qtPool->waitForDone();
            qtPool->setMaxThreadCount(threads);
        });
        // Every row shares these (made at run time: a literal's text is never anyone's
        // alone); they are theirs alone again once the rows are freed.
        QString name = QString::fromLatin1("row");
        QByteArray remoteName = name.toUtf8();
        constexpr int count = 20000;
        RemoteListModel remoteRows;
        if (remote) {
            // The item lives in this inner block so that its own share of the text ends with the
            // block. Declared further out, it would keep the text shared and the check at the end
            // could never pass. The same holds for the local item in the other branch.
            RemoteItem item;
            item.name = remoteName;
            remoteRows.reload(QList<RemoteItem>(count, item));
            // The empty list makes the model drop the 20000 rows it was just given, which is the
            // moment under test.
            remoteRows.reload({});
        } else {
            FileItem item;
            item.name = name;
            PaneItemModel::discard(FileItemRows(QList<FileItem>(count, item)));
        }
        // isDetached() is true once the variable is the sole owner of its text, which here means
        // that the rows have been destroyed. That happens on another thread, so the check is
        // repeated; rows queued on the blocked pool would make it time out.
        QTRY_VERIFY(remote ? remoteName.isDetached() : name.isDetached());
    }

    // Typing and erasing a filter keeps each view's selection and current row on the same
    // items while they stay shown; a row filtered out leaves the selection.
    void selectionFollowsItemsWhileFiltering()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("fruit"));
        QCOMPARE(names(pane.activeModel()->items()),
                 (QStringList{"apple", "apricot", "avocado", "banana", "cherry"}));
        QItemSelectionModel *list = pane.tableView()->selectionModel();
        QItemSelectionModel *icons = pane.collectionView()->selectionModel();
        // Both selection models are given indexes from this one model. That works only because the
        // list and the icon view share it: a selection model accepts indexes of its own model
        // only.
        const QAbstractItemModel *rows = pane.tableView()->model();
        selectListRows(pane, {1, 3, 4});
        // NoUpdate moves the current row without touching the selection. The list has its current
        // row, apricot, inside its selection, while the icons have apple current and only avocado
        // selected, so the two are followed separately.
        list->setCurrentIndex(rows->index(1, 0), QItemSelectionModel::NoUpdate);
        icons->select(rows->index(2, 0), QItemSelectionModel::Select);
        icons->setCurrentIndex(rows->index(0, 0), QItemSelectionModel::NoUpdate);
        // Reduces a selection to sorted names. Whole-row selections hold an index per column, and
        // the order of selectedIndexes() is not that of the rows, hence the column check and the
        // sort.
        auto selectedNames = [&](QItemSelectionModel *view) {
            QStringList out;
            for (const QModelIndex &index : view->selectedIndexes())
                if (index.column() == 0)
                    out << index.data().toString();
            out.sort();
            return out;
        };
        struct Step {
            QString filter;
            QStringList shown, list;
            QString listCurrent;
            QStringList icons;
            QString iconCurrent;
        };
        // Each step starts from the state the one before left. The list begins with apricot,
        // banana and cherry: "a" hides cherry, "ap" hides banana, and neither returns when the
        // filter is erased. Under "apr" the icons lose their current item apple, and it stays lost
        // when apple is shown again.
        const QList<Step> steps{
            {"a",
             {"apple", "apricot", "avocado", "banana"},
             {"apricot", "banana"},
             "apricot",
             {"avocado"},
             "apple"},
            {"ap", {"apple", "apricot"}, {"apricot"}, "apricot", {}, "apple"},
            {"apr", {"apricot"}, {"apricot"}, "apricot", {}, ""},
            {"ap", {"apple", "apricot"}, {"apricot"}, "apricot", {}, ""},
            {"",
             {"apple", "apricot", "avocado", "banana", "cherry"},
             {"apricot"},
             "apricot",
             {},
             ""},
        };
        for (const Step &step : steps) {
            pane.setFilterText(step.filter);
            // QVERIFY2 is used with this text because all the steps share the same lines; without
            // it a failure would not tell which filter was in force.
            const QByteArray where = "filter \"" + step.filter.toUtf8() + '"';
            QCOMPARE(names(pane.activeModel()->items()), step.shown);
            QVERIFY2(selectedNames(list) == step.list, where);
            // When there is no current row the index is invalid and its data converts to an empty
            // string, which is how the table writes "none".
            QVERIFY2(list->currentIndex().data().toString() == step.listCurrent, where);
            QVERIFY2(selectedNames(icons) == step.icons, where);
            QVERIFY2(icons->currentIndex().data().toString() == step.iconCurrent, where);
        }
    }

    // Over a large folder the matches land after the keystrokes: strokes typed faster than
    // they land show the last one's rows, with the selection kept on the items still
    // shown and the status line counting those rows; erasing shows the folder at once.
    void strokesFasterThanTheMatches()
    {
        // Just over the size up to which a filter is applied at once, so this folder takes the
        // path where matches arrive later.
        const int n = DirectoryModel::filterAtOnceUpTo + 50;
        QVERIFY(QDir(m_root).mkdir("large"));
        QStringList whole;
        for (int i = 0; i < n; ++i) {
            // Padding to five digits makes name order equal number order, so row 1234 is f01234.
            // Without it f10 would sort before f2 and the row numbers below would point to other
            // files.
            whole << QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'));
            QVERIFY(TestSupport::writeFile(m_root + "/large/" + whole.last()));
        }
        FilePaneViewController pane;
        pane.setDirectoryURL(url("large"));
        QCOMPARE(names(pane.activeModel()->items()), whole);
        const QAbstractItemModel *rows = pane.tableView()->model();
        QItemSelectionModel *list = pane.tableView()->selectionModel();
        // Of f00007, f01234 and f01500, only f01234 is expected to survive the filter "f12", so
        // this covers both an item that stays selected and items that leave the selection.
        selectListRows(pane, {7, 1234, 1500});
        list->setCurrentIndex(rows->index(1234, 0), QItemSelectionModel::NoUpdate);
        auto selectedNames = [&] {
            QStringList out;
            for (const QModelIndex &index : list->selectedIndexes())
                if (index.column() == 0)
                    out << index.data().toString();
            out.sort();
            return out;
        };

        // The three strokes are set without going back to the event loop, so the second and third
        // come while the matches of the first are still outstanding.
        for (const char *text : {"f", "f1", "f12"})
            pane.setFilterText(QString::fromLatin1(text));
        QVERIFY(pane.activeModel()->isFiltering());
        QCOMPARE(rows->rowCount(), n); // shown until the matches land
        QTRY_VERIFY(!pane.activeModel()->isFiltering());
        // The expected rows come from the same matching function applied to the full name list in
        // order. A result left over from "f" or "f1" would hold more rows and fail the comparison.
        QStringList expected;
        for (const QString &name : std::as_const(whole))
            if (DirectoryModel::fuzzyMatches(name, QStringLiteral("f12")))
                expected << name;
        QCOMPARE(names(pane.activeModel()->items()), expected);
        QCOMPARE(rows->rowCount(), expected.size());
        // Indexes follow the rows shown, not the listing behind them.
        QVERIFY(rows->index(int(expected.size()) - 1, PaneItemModel::dateColumn).isValid());
        // One past the last match is still well inside the folder's full listing, so an index
        // check against the wrong row count would accept it.
        QVERIFY(!rows->index(int(expected.size()), 0).isValid());
        QVERIFY(!rows->index(0, PaneItemModel::columnCount_).isValid());
        QCOMPARE(selectedNames(), QStringList{"f01234"});
        QCOMPARE(list->currentIndex().data().toString(), QString("f01234"));
        QVERIFY2(pane.statusText().startsWith(
                     QStringLiteral("%1 items · 1 selected").arg(expected.size())),
                 qPrintable(pane.statusText()));

        pane.setFilterText(QString());
        QVERIFY(!pane.activeModel()->isFiltering());
        QCOMPARE(rows->rowCount(), n);
        // The other two selected files were filtered out and do not regain their selection when
        // they are shown again.
        QCOMPARE(selectedNames(), QStringList{"f01234"});
        // The current item sat at a smaller row while filtered; it is followed by identity back to
        // its row in the full listing.
        QCOMPARE(list->currentIndex().row(), 1234);
    }

    void statusLineFollowsListingAndSelection()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("one"));
        // The separator after the count shows that the free space part follows directly, with no
        // selected part. Only the two ends are compared, as the amount depends on the disk.
        QVERIFY2(pane.statusText().startsWith("1 item · "), qPrintable(pane.statusText()));
        QVERIFY(pane.statusText().endsWith(" available"));
        pane.setDirectoryURL(url("list"));
        pane.setFilterText("f1");
        QVERIFY(pane.statusText().startsWith("1 item"));
        pane.setFilterText(QString());
        pane.tableView()->selectAll();
        QVERIFY2(pane.statusText().startsWith("6 items · 6 selected · "),
                 qPrintable(pane.statusText()));
        // The icon view's own selection counts once it is shown.
        pane.setViewMode(FilePaneViewController::PaneViewMode::icons);
        // The six rows selected in the list must not be counted while the icons are shown, whose
        // selection is still empty.
        QVERIFY2(!pane.statusText().contains("selected"), qPrintable(pane.statusText()));
        auto *icons = pane.collectionView();
        icons->selectionModel()->select(icons->model()->index(2, 0), QItemSelectionModel::Select);
        icons->selectionModel()->select(icons->model()->index(4, 0), QItemSelectionModel::Select);
        QVERIFY2(pane.statusText().startsWith("6 items · 2 selected"),
                 qPrintable(pane.statusText()));
    }

    void selectionOrderPerViewMode()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        // One by one, without a copy of them all, they come in the same order.
        auto oneByOne = [&pane] {
            QStringList out;
            // Walks the positions from 0 up to selectedCount(). An empty result becomes an item
            // with an empty name, so a gap shows up as a difference from selectedItems().
            for (qsizetype k = 0; k < pane.selectedCount(); ++k)
                out << pane.selectedItem(k).value_or(FileItem()).name;
            // Position selectedCount() is one past the last, and -1 is before the first; both must
            // give nothing. If either returns an item, the extra text makes the comparison fail.
            if (pane.selectedItem(pane.selectedCount()) || pane.selectedItem(-1))
                out << "past the end";
            return out;
        };
        // Selected as 5, 1, 3 but returned as 1, 3, 5: the result follows the rows, not the order
        // in which they were picked.
        selectListRows(pane, {5, 1, 3});
        QCOMPARE(names(pane.selectedItems()), (QStringList{"f1.txt", "f3.txt", "f5.txt"}));
        QCOMPARE(oneByOne(), names(pane.selectedItems()));

        pane.setViewMode(FilePaneViewController::PaneViewMode::icons);
        QCOMPARE(names(pane.selectedItems()), QStringList{}); // each view its own selection
        pane.resize(600, 400);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        auto *icons = pane.collectionView();
        icons->scrollToTop();
        // visualRect() is in viewport coordinates, so the click is sent to the viewport and not to
        // the view around it. The rectangle is computed at each click because the layout may
        // change.
        auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
            const QRect rect = icons->visualRect(icons->model()->index(row, 0));
            QTest::mouseClick(icons->viewport(), Qt::LeftButton, modifiers, rect.center());
        };
        // The icons are laid out some time after the view is shown; before that there is no
        // rectangle to click in.
        QTRY_VERIFY(icons->visualRect(icons->model()->index(3, 0)).isValid());
        // A plain click replaces the selection and Control adds to it. The later click is on the
        // lower row, so the result again shows row order.
        click(3, Qt::NoModifier);
        click(1, Qt::ControlModifier);
        QCOMPARE(names(pane.selectedItems()), (QStringList{"f1.txt", "f3.txt"}));
        QCOMPARE(oneByOne(), names(pane.selectedItems()));

        // Columns read the file system: a filtered-out file can be selected there.
        pane.setFilterText("f");
        pane.setDirectoryURL(url("cols"));
        // The filter "f" set in the folder before is still in force and matches neither sub nor
        // top.txt. The listing is empty, yet the columns below find both the folder and its files.
        QCOMPARE(pane.activeModel()->items().size(), 0);
        pane.setViewMode(FilePaneViewController::PaneViewMode::columns);
        PaneBrowserView *browser = pane.browserView();
        // Indexes, parents and row counts stay consistent while the tree is walked.
        QAbstractItemModelTester tester(browser->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Folders come first in column zero, so sub is row 0 and top.txt row 1.
        const QModelIndex sub = browser->model()->index(0, 0);
        QCOMPARE(sub.data().toString(), QString("sub"));
        browser->setCurrentIndex(sub);
        // Rows count within their parent: inside sub, alpha.txt is row 0 and zeta.txt row 1. With
        // two files there, row 2 has to be invalid.
        const QModelIndex zeta = browser->model()->index(1, 0, sub);
        QCOMPARE(zeta.data().toString(), QString("zeta.txt"));
        QCOMPARE(zeta.parent(), sub);
        QVERIFY(!browser->model()->index(2, 0, sub).isValid());
        browser->selectionModel()->setCurrentIndex(zeta, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(names(pane.selectedItems()), QStringList{"zeta.txt"});
        QCOMPARE(oneByOne(), names(pane.selectedItems()));
        // Selecting there moved the pane to that folder without touching the history.
        QCOMPARE(folderName(pane.directoryURL()), QString("sub"));
        QVERIFY(pane.tabs().first()->backHistory.isEmpty());
    }

    void selectionPastTheEndIsSkipped()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        pane.tableView()->selectAll();
        QVERIFY(QFile::remove(m_root + "/list/f5.txt"));
        // The listing shrinks before the views hear of it.
        pane.tabs().first()->model()->setOnChange({});
        // With its change callback removed, the model now holds rows 0 to 4 while the table still
        // has six rows selected. Reading the selection has to skip row 5, as there is no item
        // behind it any more.
        pane.activeModel()->reload();
        QCOMPARE(pane.selectedItems().size(), 5);
        // Later tests expect six files in this folder.
        QVERIFY(TestSupport::writeFile(m_root + "/list/f5.txt", "f5.txt"));
    }

    // Reading a folder again lets go of the rows first; every selected item keeps its
    // selection by name, and an item that appeared meanwhile is not selected.
    void everyRowSelectedAcrossAReload()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        pane.tableView()->selectAll();
        // The name sorts before f0.txt, so every selected item moves down one row. A selection
        // kept by row number would then include the new file and miss f5.txt.
        QVERIFY(TestSupport::writeFile(m_root + "/list/e\u00e9.txt"));
        pane.activeModel()->reload();
        QCOMPARE(pane.activeModel()->items().size(), 7);
        QCOMPARE(names(pane.selectedItems()),
                 (QStringList{"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"}));
        QVERIFY(QFile::remove(m_root + "/list/e\u00e9.txt"));
        // Here the rows move up again, and all six items must still be selected under their old
        // row numbers.
        pane.activeModel()->reload();
        QCOMPARE(pane.selectedItems().size(), 6);
    }

    // In a large folder the labels come after the rows; the list shows them once read.
    void labelShowsAfterALargeFolderOpens()
    {
        const QString folder = m_root + "/many";
        QVERIFY(QDir().mkpath(folder));
        // The loop includes its upper bound, so it makes one file more than the number up to which
        // labels are read before the rows are shown.
        for (int i = 0; i <= DirectoryModel::labelsBeforeRowsUpTo; ++i)
            QVERIFY(TestSupport::writeFile(
                folder + QStringLiteral("/n%1").arg(i, 5, 10, QLatin1Char('0'))));
        // Setting a label can fail where extended attributes are not supported; the test is
        // skipped then, as there is nothing to show.
        if (!FileLabels::setLabelNumber(folder + "/n00003", 6).ok())
            QSKIP("this file system refuses user extended attributes");
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(folder));
        const QModelIndex row = pane.tableView()->model()->index(3, 0);
        QCOMPARE(row.data(PaneItemModel::NameRole).toString(), QString("n00003"));
        // The colour is asked for again and again until the label has been read. The name checked
        // just before was there at once, with the rows.
        QTRY_COMPARE(row.data(PaneItemModel::TagColorRole).value<QColor>(),
                     FileItem::colorForLabel(6));
        // The next row has no label and must have no colour, so a label applied to the wrong row
        // or to all rows would be noticed.
        QVERIFY(!pane.tableView()
                     ->model()
                     ->index(4, 0)
                     .data(PaneItemModel::TagColorRole)
                     .value<QColor>()
                     .isValid());
        QVERIFY(QDir(folder).removeRecursively());
    }

    // Folder sizes land one walk at a time, dozens a second: they repaint the list's size
    // column, at most once an interval plus the repaint that ends the last interval, which
    // shows the last size that came.
    void folderSizesRepaintTheSizeColumn()
    {
        FilePaneViewController pane;
        pane.resize(800, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.setDirectoryURL(QUrl::fromLocalFile(m_root)); // folders only
        QTRY_VERIFY(pane.tableView()->viewport()->isVisible());
        // Waits until repaints caused by opening the folder have died down, since the recorder
        // made next would count them too.
        QTest::qWait(2 * FilePaneViewController::sizeRedrawInterval); // their own sizes
        PaintRecorder paints(pane.tableView()->viewport());
        qint64 lastArrival = 0;
        for (int i = 0; i < 40; ++i) {
            // Taken before the post, so a repaint caused by this very notification has a time
            // equal to or later than it. The loop leaves the value of the last one.
            lastArrival = paints.now();
            NotificationCenter::shared().post(QLatin1String(FolderSizeCache::updated));
            // Lets timers and paints run between the posts; without it all forty would pile up and
            // the limit on repaints would hardly be tested.
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(paints.lastAt >= lastArrival);
        const PaneTableView *list = pane.tableView();
        const int column = PaneItemModel::sizeColumn;
        // The size column over the full height of the viewport. The recorded area may be larger
        // than this strip but must not leave part of it out.
        const QRect sizes(list->columnViewportPosition(column), 0, list->columnWidth(column),
                          list->viewport()->height());
        QVERIFY(paints.lastArea.contains(sizes));
        // The allowance grows with the time really taken, so a slow machine does not fail. The
        // division drops the remainder: after three and a half intervals up to 2 + 3 = 5 paints
        // are accepted, far fewer than one per notification on a fast run.
        QVERIFY2(paints.count <= 2 + paints.now() / FilePaneViewController::sizeRedrawInterval,
                 qPrintable(QString::number(paints.count)));
    }

    // A large folder's labels come in batches after its rows, ten a second while they are
    // read: a batch that labels a row on screen repaints the list, one that labels only
    // rows far below does not.
    void labelsRepaintOnlyRowsOnScreen()
    {
        const QString folder = m_root + "/labelled";
        QVERIFY(QDir().mkpath(folder));
        // Also the number of the last row, since the files are counted from 0 to this value
        // inclusive.
        const int last = DirectoryModel::labelsBeforeRowsUpTo;
        auto name = [](int i) { return QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')); };
        for (int i = 0; i <= last; ++i)
            QVERIFY(TestSupport::writeFile(folder + '/' + name(i)));
        if (!FileLabels::setLabelNumber(folder + '/' + name(2), 3).ok())
            QSKIP("this file system refuses user extended attributes");
        FilePaneViewController pane;
        pane.resize(800, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        DirectoryModel *model = pane.activeModel();
        // The spy exists before the folder is opened, so a batch cannot arrive unseen.
        QSignalSpy labelsRead(model, &DirectoryModel::labelsRead);
        pane.setDirectoryURL(QUrl::fromLocalFile(folder));
        QVERIFY(labelsRead.wait());
        // The two arguments are the first and last row that got a label. Only n00002 has one, so
        // both are 2 although the reading covered the whole folder.
        QCOMPARE(labelsRead.first(), (QList<QVariant>{qsizetype(2), qsizetype(2)}));
        QCOMPARE(pane.tableView()->model()->index(2, 0).data(PaneItemModel::TagColorRole),
                 QVariant(FileItem::colorForLabel(3)));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1000); // what the open left
        PaintRecorder paints(pane.tableView()->viewport());
        // Batches as the reading goes on.
        Q_EMIT model->labelsRead(last - 10, last);
        QCoreApplication::processEvents();
        // Painting waits for the event loop, so zero counts only after events have been processed.
        // The signal named the last eleven rows, far below what a window 400 pixels high can show.
        QCOMPARE(paints.count, 0);
        Q_EMIT model->labelsRead(1, last);
        QCoreApplication::processEvents();
        // The range now begins at row 1, which is visible, and one batch may cost a single
        // repaint.
        QCOMPARE(paints.count, 1);
        QVERIFY(QDir(folder).removeRecursively());
    }

    void selectionFollowsItemsAcrossReloads()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        selectListRows(pane, {3, 4});
        QVERIFY(TestSupport::writeFile(m_root + "/list/e.txt")); // sorts before them
        // With e.txt in front, the two items are now at rows 4 and 5. They must be found there by
        // name, not at 3 and 4.
        pane.activeModel()->reload();
        QCOMPARE(names(pane.selectedItems()), (QStringList{"f3.txt", "f4.txt"}));
        QVERIFY(QFile::remove(m_root + "/list/e.txt"));
        pane.activeModel()->reload();
        QCOMPARE(names(pane.selectedItems()), (QStringList{"f3.txt", "f4.txt"}));
        // A selected item that vanished is dropped, and the container hears of it.
        FakeContainer container;
        FilePaneViewController other;
        container.attach(&pane, &other);
        // The new name sorts into the row that f4.txt had, so a selection kept by row would
        // silently pass to the renamed file.
        QVERIFY(QFile::rename(m_root + "/list/f4.txt", m_root + "/list/f4.moved"));
        pane.activeModel()->reload();
        QCOMPARE(names(pane.selectedItems()), QStringList{"f3.txt"});
        // The container was attached only after the earlier reloads, so the count covers just this
        // one, and losing one item is reported once.
        QCOMPARE(container.selectionChanges, 1);
        QVERIFY(QFile::rename(m_root + "/list/f4.moved", m_root + "/list/f4.txt"));
        // The container was declared after the pane and is destroyed before it, so the pane must
        // not keep a pointer to it. The other pane goes before the container and needs no such
        // step.
        pane.setDelegate(nullptr);
    }

    // Rows are matched by name only within one folder: the same names elsewhere are other
    // files. A flat view lists paths, which carry the selection across the switch.
    void selectionStaysWithItsFolder()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        selectListRows(pane, {3, 4});
        pane.setDirectoryURL(url("twin"));
        // Both names exist in twin as well, at rows 0 and 1, so this fails if rows are matched by
        // name without regard to the folder.
        QCOMPARE(names(pane.selectedItems()), QStringList{});
        QCOMPARE(pane.tableView()->currentIndex().row(), -1);
        pane.tableView()->selectAll();
        pane.setDirectoryURL(url("list"));
        // Coming back to list neither takes over what was selected in twin nor brings back the
        // selection that was once here.
        QCOMPARE(names(pane.selectedItems()), QStringList{});

        selectListRows(pane, {3});
        // The folder has no subfolders, so the flat and the normal view hold the same files and
        // the selected one is present on both sides of the switch.
        pane.activeModel()->setFlat(true);
        pane.activeModel()->reload();
        QCOMPARE(names(pane.selectedItems()), QStringList{"f3.txt"});
        pane.activeModel()->setFlat(false);
        pane.activeModel()->reload();
        QCOMPARE(names(pane.selectedItems()), QStringList{"f3.txt"});
    }

    // Column zero shows the whole folder by name, whatever order and filter the tab's
    // list has (it may take the tab's listing when that is the same).
    void columnZeroListsTheFolderByName_data()
    {
        // The value -1 leaves the sort order of the tab as it is; other values are sent to the
        // list's header.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("filter");
        QTest::newRow("tab's own order") << -1 << int(Qt::AscendingOrder) << QString();
        QTest::newRow("by name") << int(PaneItemModel::nameColumn) << int(Qt::AscendingOrder)
                                 << QString();
        QTest::newRow("by name, descending")
            << int(PaneItemModel::nameColumn) << int(Qt::DescendingOrder) << QString();
        QTest::newRow("by size") << int(PaneItemModel::sizeColumn) << int(Qt::DescendingOrder)
                                 << QString();
        QTest::newRow("filtered") << -1 << int(Qt::AscendingOrder) << QStringLiteral("f2");
        // Two spaces are not an empty string, yet the columns must show the same six files as
        // without a filter.
        QTest::newRow("blank filter") << -1 << int(Qt::AscendingOrder) << QStringLiteral("  ");
    }

    void columnZeroListsTheFolderByName()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, filter);
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        if (column >= 0)
            pane.tableView()->header()->setSortIndicator(column, Qt::SortOrder(order));
        // Filter and order are in place before the switch to columns, so column zero is built
        // while the tab's own listing differs from the one expected.
        pane.setFilterText(filter);
        pane.setViewMode(FilePaneViewController::PaneViewMode::columns);
        auto columnZero = [&] {
            QStringList out;
            const QAbstractItemModel *model = pane.browserView()->model();
            for (int row = 0; row < model->rowCount(); ++row)
                out << model->index(row, 0).data(PaneItemModel::NameRole).toString();
            return out;
        };
        const QStringList all{"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"};
        QCOMPARE(columnZero(), all);
        // Going to another folder and back builds column zero again.
        pane.navigate(url("twin"));
        // The filter is still set here. In the "f2" row none of these three files match it, yet
        // all have to be listed.
        QCOMPARE(columnZero(), (QStringList{"f3.txt", "f4.txt", "g.txt"}));
        pane.goBack();
        QCOMPARE(columnZero(), all);
        pane.setFilterText(QString());
    }

    // A new order or filter works on the folder as read; changes on disk arrive through
    // the folder watcher's reload.
    void sortingAndFilteringDoNotReadTheFolderAgain()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        QVERIFY(TestSupport::writeFile(m_root + "/list/f9.txt"));
        pane.setFilterText("f");
        // The new file is on disk and would match "f", so a count of 6 proves that the filter
        // worked on the rows read earlier. No events are processed up to here, which keeps the
        // watcher out of it.
        QCOMPARE(pane.activeModel()->items().size(), 6);
        pane.tableView()->header()->setSortIndicator(PaneItemModel::nameColumn,
                                                     Qt::DescendingOrder);
        // If sorting read the folder again, f9.txt would come first in descending order.
        QCOMPARE(pane.activeModel()->items().first().name, QString("f5.txt"));
        QTRY_COMPARE(pane.activeModel()->items().size(), 7); // the watcher's reload
        // The reload keeps the filter and order in force: the new file matches "f" and takes the
        // first place.
        QCOMPARE(pane.activeModel()->items().first().name, QString("f9.txt"));
        pane.setFilterText(QString());
        QVERIFY(QFile::remove(m_root + "/list/f9.txt"));
        // Waits for the watcher to report the removal as well, with the filter now empty.
        QTRY_COMPARE(pane.activeModel()->items().size(), 6);
    }

    void goUpSelectsTheFolderLeft()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("a/inner"));
        pane.setViewMode(FilePaneViewController::PaneViewMode::icons);
        pane.goUp();
        QCOMPARE(folderName(pane.directoryURL()), QString("a"));
        // The selection is looked up in the list view although the icons are shown: going up marks
        // the folder left there too.
        const QModelIndexList selected = pane.tableView()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data(PaneItemModel::NameRole).toString(), QString("inner"));
        QCOMPARE(names(pane.tabs().first()->backHistory), QStringList{"inner"});

        // The root has no parent, so going up must leave both the folder and the length of the
        // history as they are.
        pane.setDirectoryURL(QUrl::fromLocalFile("/"));
        const int back = pane.tabs().first()->backHistory.size();
        pane.goUp();
        QCOMPARE(pane.directoryURL().toLocalFile(), QString("/"));
        QCOMPARE(pane.tabs().first()->backHistory.size(), back);
    }

    void pathBarAndBackForwardButtons()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("a/inner"));
        const QList<QUrl> segments = pane.pathBar()->segmentURLs();
        QCOMPARE(segments.first(), QUrl::fromLocalFile("/"));
        QCOMPARE(segments.last(), url("a/inner"));
        Q_EMIT pane.pathBar()->segmentClicked(segments.last()); // the folder shown
        QVERIFY(pane.tabs().first()->backHistory.isEmpty());
        // The segment before the last is the parent folder. Clicking it is an ordinary navigation
        // and pushes inner onto the back stack.
        Q_EMIT pane.pathBar()->segmentClicked(segments.at(segments.size() - 2));
        QCOMPARE(folderName(pane.directoryURL()), QString("a"));
        QCOMPARE(names(pane.tabs().first()->backHistory), QStringList{"inner"});

        QList<QToolButton *> buttons;
        // Only direct children are searched, which leaves out tool buttons nested inside other
        // widgets of the pane. The two are then told apart by accessible name, as the test does
        // not count on their order.
        for (QToolButton *button :
             pane.findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
            if (button->accessibleName() == "Back" || button->accessibleName() == "Forward")
                buttons << button;
        QCOMPARE(buttons.size(), 2);
        QToolButton *back = buttons[0]->accessibleName() == "Back" ? buttons[0] : buttons[1];
        QToolButton *forward = back == buttons[0] ? buttons[1] : buttons[0];
        // The click in the path bar left one back entry and no forward entry. Each button is
        // enabled just while its stack has something in it, so stepping back swaps the two.
        QVERIFY(back->isEnabled() && !forward->isEnabled());
        back->click();
        QCOMPARE(folderName(pane.directoryURL()), QString("inner"));
        QVERIFY(!back->isEnabled() && forward->isEnabled());
        forward->click();
        QCOMPARE(folderName(pane.directoryURL()), QString("a"));
    }

    void openingAFolderEntersIt()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("a"));
        // Row 0 is inner, the only entry of a. It is made both current and selected, so the pane
        // has a selection to open.
        pane.tableView()->selectionModel()->setCurrentIndex(pane.tableView()->model()->index(0, 0),
                                                            QItemSelectionModel::ClearAndSelect
                                                                | QItemSelectionModel::Rows);
        pane.openSelection();
        QCOMPARE(folderName(pane.directoryURL()), QString("inner"));
        QCOMPARE(names(pane.tabs().first()->backHistory), QStringList{"a"});
    }

    void sortingByHeaderCarriesOverToOtherTabs()
    {
        FilePaneViewController pane;
        openTabs(pane, {"list", "list"}, 0);
        // Goes through the header as a user's click would. Only the first tab is active now; the
        // second already exists and has to pick up the order when it is selected.
        pane.tableView()->header()->setSortIndicator(PaneItemModel::nameColumn,
                                                     Qt::DescendingOrder);
        QCOMPARE(pane.activeModel()->items().first().name, QString("f5.txt"));
        pane.selectTab(1);
        QCOMPARE(pane.activeModel()->sortAscending(), false);
        // The setting alone is not enough: the rows of the second tab must have been sorted by it
        // as well.
        QCOMPARE(pane.activeModel()->items().first().name, QString("f5.txt"));
    }

    void filterAppliesToTheActiveTabOnly()
    {
        FilePaneViewController pane;
        openTabs(pane, {"list", "list"}, 1);
        pane.setFilterText("f2");
        QCOMPARE(pane.tableView()->model()->rowCount(), 1);
        // Both tabs list the same folder, so six rows here can only mean that the filter stayed
        // with tab 1.
        pane.selectTab(0);
        QCOMPARE(pane.tableView()->model()->rowCount(), 6);
    }

    void tabTitles()
    {
        FilePaneViewController pane;
        QCOMPARE(pane.tabs().first()->model()->directoryURL(), QUrl());
        QLabel *title =
            pane.tabBar()->tabWidget(0)->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        Q_UNUSED(title);
        // A tab without a folder has no name to show, and an em dash takes its place until a
        // folder is set.
        QCOMPARE(pane.tabBar()->tabWidget(0)->toolTip(), QString::fromUtf8("\u2014"));
        pane.setDirectoryURL(url("one"));
        QCOMPARE(pane.tabBar()->tabWidget(0)->toolTip(), QString("one"));
    }

    void activeMarker()
    {
        FakeContainer container;
        FilePaneViewController left, right;
        container.attach(&left, &right);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(&left);
        layout->addWidget(&right);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Keyboard focus in a view makes the pane report to the container, which then marks one
        // pane active and the other not. This needs an active window, hence the wait before it.
        right.tableView()->setFocus();
        QTRY_COMPARE(container.active, &right);
        QVERIFY(right.isActive() && right.pathBar()->isActive());
        QVERIFY(!left.isActive() && !left.pathBar()->isActive());
        // The panes are local variables, but adding them to the layout made the window their
        // parent. The window is destroyed first and would delete its children, so they are taken
        // out of it before the function ends.
        layout->removeWidget(&left);
        layout->removeWidget(&right);
        left.setParent(nullptr);
        right.setParent(nullptr);
    }

    void newTabWhileRecentsAreShownListsTheFolder()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(url("list"));
        pane.activeModel()->showVirtual({url("one/only.txt")});
        QCOMPARE(pane.tableView()->model()->rowCount(), 1);
        // The pane shows the given file, yet its folder remains list. The new tab opens on that
        // folder and reads it, giving six rows instead of a copy of the one-row list.
        QCOMPARE(folderName(pane.directoryURL()), QString("list"));
        pane.newTab();
        QCOMPARE(pane.tableView()->model()->rowCount(), 6);
        // And the folder shown before the list is not a new place to go.
        pane.selectTab(0);
        pane.activeModel()->showVirtual({url("one/only.txt")});
        pane.navigate(url("list"));
        // The row count stays at 1 because the call is ignored: the target equals the folder the
        // pane still reports.
        QCOMPARE(pane.tableView()->model()->rowCount(), 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code is included after
// it; without that include the meta-object would be missing at link time.
TX_TEST_MAIN(FilePaneTest)
#include "tst_filepane.moc"
