/*
 * Sends drag events straight to the viewports of the pane's views and compares the action each
 * drop reports with the task that reaches the queue. The helper drop() plays enter, move and drop,
 * and gives IgnoreAction at whichever stage the view refuses. The rules behind the choice are also
 * checked without widgets, through operationFor, dragOperation and isRefused. The tests share one
 * folder tree made once in initTestCase() and rely on it staying as made, since nothing rebuilds
 * it between them.
 */
#include "actionsupport.h"
#include "fakequeue.h"
#include "pane/paneactions.h"
#include "pane/panebrowserview.h"
#include "pane/panecontextmenu.h"
#include "pane/panedragdrop.h"
#include "panetestsupport.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>

#include <sys/stat.h>

// Drops synthesised on the list, icon and column views against a fake transfer queue,
// and the rules that decide them.
class PaneDragDropTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_left;
    QString m_right;

    // URLs are compared whole, so folders are named here without a trailing slash.
    QUrl at(const QString &relative) const
    {
        return QUrl::fromLocalFile(m_dir.path() + QLatin1Char('/') + relative);
    }

    // Drags urls over pos of the viewport and drops them there; the action taken, or
    // IgnoreAction when the drop was refused.
    static Qt::DropAction drop(QWidget *viewport, const QPoint &pos, const QList<QUrl> &urls,
                               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The events hold only a pointer to this object, so it has to outlive all three of them.
        QMimeData data;
        data.setUrls(urls);
        // Both actions are offered, which leaves the choice to the view and the modifiers.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(pos, offered, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &enter);
        // As in a real drag, a view that refuses the enter gets no move and no drop.
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(pos, offered, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &move);
        if (!move.isAccepted())
            return Qt::IgnoreAction;
        QDropEvent dropped(QPointF(pos), offered, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &dropped);
        // An event that was not accepted still carries a default action, so acceptance is checked
        // before dropAction() is believed.
        return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    }

    // Finds the row by name in the pane's items and uses the same number in the view's model, so
    // both must list rows in the same order. The point is in viewport coordinates. An unknown
    // name, or an item with no rectangle yet, gives the null point.
    static QPoint rowCenter(QAbstractItemView *view, const FilePaneViewController &pane,
                            const QString &name)
    {
        const FileItemRows &items = pane.activeModel()->items();
        for (int row = 0; row < items.size(); ++row)
            if (items[row].name == name)
                return view->visualRect(view->model()->index(row, 0)).center();
        return {};
    }

    // Eight pixels in from the bottom right corner. This is free only while the few items, laid
    // out from the top left, do not reach that far, so the panes are sized well above what two
    // rows need.
    static QPoint emptySpace(QAbstractItemView *view)
    {
        return view->viewport()->rect().bottomRight() - QPoint(8, 8);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A trailing slash makes a folder; the other names become files.
        QVERIFY(TestSupport::makeTree(m_dir.path(),
                                      {"left/", "left/a.txt", "left/sub/", "left/sub/inner/",
                                       "right/", "right/folder/", "right/file.txt"}));
        m_left = m_dir.path() + "/left";
        m_right = m_dir.path() + "/right";
    }

    void operationRule_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("sameFileSystem"); // 1 same, 0 other, -1 unreadable
        QTest::addColumn<int>("action");
        // The columns hold plain ints, so flags and actions are converted here and the modifiers
        // are turned back into flags in the test.
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        const int copy = Qt::CopyAction, move = Qt::MoveAction;
        QTest::newRow("same file system moves") << none << 1 << move;
        QTest::newRow("another file system copies") << none << 0 << copy;
        // When the file system cannot be read the rule falls back to a move, as within one file
        // system.
        QTest::newRow("unreadable moves") << none << -1 << move;
        QTest::newRow("ctrl copies within one") << ctrl << 1 << copy;
        QTest::newRow("shift moves across") << shift << 0 << move;
        // Shift alone would move here, as the row above shows, so the copy proves that Ctrl wins
        // over Shift.
        QTest::newRow("ctrl and shift copy") << (ctrl | shift) << 0 << copy;
        // The result is the same as with no modifier across file systems.
        QTest::newRow("alt changes nothing") << int(Qt::AltModifier) << 0 << copy;
    }

    void operationRule()
    {
        QFETCH(int, modifiers);
        QFETCH(int, sameFileSystem);
        QFETCH(int, action);
        // Maps -1 to no value, 0 to false and 1 to true, the three cases operationFor tells apart.
        const std::optional<bool> same = sameFileSystem < 0
                                             ? std::nullopt
                                             : std::optional<bool>(sameFileSystem == 1);
        QCOMPARE(int(PaneDragDrop::operationFor(Qt::KeyboardModifiers(modifiers), same)), action);
    }

    void operationAcrossFileSystems()
    {
        struct stat a, b;
        // Needs /dev/shm to exist on another device than the temporary directory; with equal
        // st_dev the first comparison below could not give a copy.
        if (stat("/dev/shm", &b) != 0 || stat(QFile::encodeName(m_left).constData(), &a) != 0
            || a.st_dev == b.st_dev)
            QSKIP("no second file system to drop onto");
        const QList<QUrl> urls{at("left/a.txt")};
        QCOMPARE(PaneDragDrop::dragOperation(urls, QUrl::fromLocalFile("/dev/shm"), {}),
                 Qt::CopyAction);
        // Same item and no modifiers as before: only the target's device differs, and with it the
        // action.
        QCOMPARE(PaneDragDrop::dragOperation(urls, at("right"), {}), Qt::MoveAction);
    }

    // The test creates none of these paths, so the answer has to come from the paths themselves.
    void refusals_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("refused");
        // The item's parent is the target, so the drop would change nothing.
        QTest::newRow("already there") << "/a/b/x.txt"
                                       << "/a/b" << true;
        QTest::newRow("onto itself") << "/a/b"
                                     << "/a/b" << true;
        // Any depth below the item counts, not just its direct children.
        QTest::newRow("into its own subfolder") << "/a/b"
                                                << "/a/b/c/d" << true;
        QTest::newRow("sibling folder") << "/a/b/x.txt"
                                        << "/a/b/c" << false;
        // "/a/bc" starts with "/a/b", but the next character is not a slash. A bare prefix test
        // would wrongly refuse this.
        QTest::newRow("similar name is no subfolder") << "/a/b"
                                                      << "/a/bc" << false;
        // The parent is /a/b/c, not the target, and the target lies above the item, so neither
        // refusal applies.
        QTest::newRow("up a level") << "/a/b/c/x.txt"
                                    << "/a/b" << false;
    }

    void refusals()
    {
        QFETCH(QString, item);
        QFETCH(QString, target);
        QFETCH(bool, refused);
        QCOMPARE(PaneDragDrop::isRefused({QUrl::fromLocalFile(item)}, QUrl::fromLocalFile(target)),
                 refused);
    }

    void dragOutCarriesOneURLPerRow()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_left));
        QAbstractItemModel *model = pane.tableView()->model();
        // A list row is three cells; rows arrive in any order.
        const QModelIndexList cells = {model->index(1, 2), model->index(0, 0), model->index(1, 0),
                                       model->index(0, 1)};
        std::unique_ptr<QMimeData> data(model->mimeData(cells));
        QVERIFY(data);
        // Four cells over rows 0 and 1 become two URLs, in row order and not in the order given.
        // The folder comes first because the listing puts it before the file.
        QCOMPARE(PaneDragDrop::draggedURLs(data.get()),
                 (QList<QUrl>{at("left/sub"), at("left/a.txt")}));
        QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsDragEnabled);
        QCOMPARE(model->supportedDragActions(), Qt::CopyAction | Qt::MoveAction);
    }

    void dragOutOfAColumn()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_right));
        pane.setViewMode(FilePaneViewController::PaneViewMode::columns);
        QAbstractItemModel *model = pane.browserView()->model();
        QCOMPARE(model->rowCount(), 2);
        // Row 1 is passed before row 0, yet the URLs must come out in row order.
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(1, 0), model->index(0, 0)}));
        QVERIFY(data);
        QCOMPARE(PaneDragDrop::draggedURLs(data.get()),
                 (QList<QUrl>{at("right/folder"), at("right/file.txt")}));
        QVERIFY(!model->mimeData({})); // no rows, no drag
    }

    void dropsOnTheListView()
    {
        FilePaneViewController leftPane, rightPane;
        FakeContainer container;
        // Joins the two panes, which is what lets the end of a task in one reload the other.
        container.attach(&leftPane, &rightPane);
        leftPane.setDirectoryURL(QUrl::fromLocalFile(m_left));
        rightPane.setDirectoryURL(QUrl::fromLocalFile(m_right));
        leftPane.resize(500, 400);
        rightPane.resize(500, 400);
        leftPane.show();
        rightPane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rightPane));
        FakeTransferQueue queue{&leftPane, &rightPane};
        QAbstractItemView *list = rightPane.tableView();
        const QList<QUrl> file{at("left/a.txt")};

        // Empty space of the other pane: into its folder, moved on one file system.
        QCOMPARE(drop(list->viewport(), emptySpace(list), file), Qt::MoveAction);
        QCOMPARE(queue.tasks.size(), 1);
        QCOMPARE(queue.tasks[0].kind, FileOperations::Kind::move);
        QCOMPARE(queue.tasks[0].sources, file);
        QCOMPARE(queue.tasks[0].destination, at("right"));
        QCOMPARE(queue.tasks[0].preset, std::nullopt);
        // The end of the task reloads both panes, whatever its outcome.
        ReloadCounter leftReloads(&leftPane), rightReloads(&rightPane);
        // The counters were made just before this call, so the loads caused by setDirectoryURL()
        // are not counted. One reload each also means that no pane is loaded twice.
        queue.finishLast(false);
        QCOMPARE(leftReloads.count, 1);
        QCOMPARE(rightReloads.count, 1);

        QCOMPARE(drop(list->viewport(), emptySpace(list), file, Qt::ControlModifier),
                 Qt::CopyAction);
        QCOMPARE(queue.tasks.last().kind, FileOperations::Kind::copy);
        // Onto a folder row: into that folder; onto a file row: into the pane's folder.
        QCOMPARE(drop(list->viewport(), rowCenter(list, rightPane, "folder"), file),
                 Qt::MoveAction);
        QCOMPARE(queue.tasks.last().destination, at("right/folder"));
        QCOMPARE(drop(list->viewport(), rowCenter(list, rightPane, "file.txt"), file),
                 Qt::MoveAction);
        QCOMPARE(queue.tasks.last().destination, at("right"));

        // In its own pane: refused on empty space, taken by a sibling folder row.
        QAbstractItemView *own = leftPane.tableView();
        // Four tasks by now: the move, the Ctrl copy, and the drops on the folder row and the file
        // row.
        const qsizetype before = queue.tasks.size();
        // The file already lies in the folder this pane shows.
        QCOMPARE(drop(own->viewport(), emptySpace(own), file), Qt::IgnoreAction);
        QCOMPARE(drop(own->viewport(), rowCenter(own, leftPane, "sub"), {at("left/sub")}),
                 Qt::IgnoreAction); // a folder onto its own row
        QCOMPARE(queue.tasks.size(), before);
        QCOMPARE(drop(own->viewport(), rowCenter(own, leftPane, "sub"), file), Qt::MoveAction);
        QCOMPARE(queue.tasks.last().destination, at("left/sub"));

        // A folder into its own subfolder is refused at once.
        rightPane.setDirectoryURL(at("left/sub"));
        // The right pane now shows left/sub, so this row stands for left/sub/inner and the empty
        // space below for left/sub. Both lie inside the dragged folder.
        QCOMPARE(drop(list->viewport(), rowCenter(list, rightPane, "inner"), {at("left")}),
                 Qt::IgnoreAction);
        QCOMPARE(drop(list->viewport(), emptySpace(list), {at("left")}), Qt::IgnoreAction);
        // Five in all: only the drop of a.txt onto the sub row was added, and none of the refusals
        // left a task.
        QCOMPARE(queue.tasks.size(), before + 1);

        // Text is not a drop.
        QMimeData text;
        text.setText("hello");
        // Only the enter is sent, because data without URLs has to be turned away at that first
        // stage.
        QDragEnterEvent enter(emptySpace(list), Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(list->viewport(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void dropsOnTheIconView()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_right));
        pane.setViewMode(FilePaneViewController::PaneViewMode::icons);
        pane.resize(500, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        FakeTransferQueue queue{&pane};
        QAbstractItemView *icons = pane.collectionView();
        // Icons may be laid out only after the window is exposed. Until then the item has no
        // rectangle and rowCenter() gives the null point, so this waits for a real position.
        QTRY_VERIFY(!rowCenter(icons, pane, "folder").isNull());
        const QList<QUrl> file{at("left/a.txt")};
        QCOMPARE(drop(icons->viewport(), rowCenter(icons, pane, "folder"), file), Qt::MoveAction);
        QCOMPARE(queue.tasks.last().destination, at("right/folder"));
        QCOMPARE(drop(icons->viewport(), emptySpace(icons), file), Qt::MoveAction);
        QCOMPARE(queue.tasks.last().destination, at("right"));
        // A file cannot take a drop, so its icon counts as the pane's own folder, just like the
        // empty space.
        QCOMPARE(drop(icons->viewport(), rowCenter(icons, pane, "file.txt"), file), Qt::MoveAction);
        QCOMPARE(queue.tasks.last().destination, at("right"));
        // Without a container only this pane reloads.
        ReloadCounter reloads(&pane);
        queue.finishLast(true);
        QCOMPARE(reloads.count, 1);
    }

    void dropsOnTheColumnView()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_right));
        pane.setViewMode(FilePaneViewController::PaneViewMode::columns);
        pane.resize(600, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        FakeTransferQueue queue{&pane};
        QAbstractItemView *column = nullptr;
        // The columns are child views of the browser's viewport and may appear late, so the search
        // is repeated until one is visible and has rows. Empty columns are passed over, and a null
        // result makes the macro try again.
        QTRY_VERIFY((column = [&]() -> QAbstractItemView * {
            const auto columns = pane.browserView()->viewport()->findChildren<QAbstractItemView *>(
                QString(), Qt::FindDirectChildrenOnly);
            for (QAbstractItemView *c : columns)
                if (c->isVisible() && c->model()->rowCount(c->rootIndex()) > 0)
                    return c;
            return nullptr;
        }()));
        // rowCenter() looks only at the top level of a model, while a column shows the children of
        // its own root index, so rows are counted and found under that root here.
        auto rowOf = [&](const QString &name) {
            for (int row = 0; row < column->model()->rowCount(column->rootIndex()); ++row) {
                const QModelIndex index = column->model()->index(row, 0, column->rootIndex());
                if (index.data().toString() == name)
                    return column->visualRect(index).center();
            }
            return QPoint();
        };
        const QList<QUrl> file{at("left/a.txt")};
        // Ctrl turns what would be a move within one file system into a copy, as in the list view.
        QCOMPARE(drop(column->viewport(), rowOf("folder"), file, Qt::ControlModifier),
                 Qt::CopyAction);
        QCOMPARE(queue.tasks.last().destination, at("right/folder"));
        QCOMPARE(queue.tasks.last().kind, FileOperations::Kind::copy);
        QCOMPARE(drop(column->viewport(), rowOf("file.txt"), file), Qt::MoveAction);
        QCOMPARE(queue.tasks.last().destination, at("right"));
        // Items already in the folder the column lists are refused.
        QCOMPARE(drop(column->viewport(), emptySpace(column), {at("right/file.txt")}),
                 Qt::IgnoreAction);
        // Two drops were accepted, onto the folder and onto the file; the refused one added no
        // task.
        QCOMPARE(queue.tasks.size(), 2);

        // A right click in a column opens the pane's menu and keeps the selection.
        QMenu *menu = PaneActions::of(&pane)->contextMenu()->menu();
        // The event needs the spot twice: in viewport coordinates to find the row, and in screen
        // coordinates for placing the menu.
        QContextMenuEvent click(QContextMenuEvent::Mouse, rowOf("file.txt"),
                                column->viewport()->mapToGlobal(rowOf("file.txt")));
        QApplication::sendEvent(column->viewport(), &click);
        // sendEvent() has to return while the menu is open, so the menu must not be run in a
        // blocking loop.
        QTRY_VERIFY(menu->isVisible());
        // QMenu::actions() counts separators as well, so adding or removing either kind of entry
        // means changing this number.
        QCOMPARE(menu->actions().size(), 23);
        // Closed by hand so that no popup is still open when the pane goes out of scope.
        menu->hide();
    }
};

// The test class is defined in a source file, so its moc output is included after it, where the
// class is complete.
TX_TEST_MAIN(PaneDragDropTest)
#include "tst_panedragdrop.moc"
