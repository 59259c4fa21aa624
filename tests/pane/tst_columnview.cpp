#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panebrowserview.h"
#include "panetestsupport.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QScrollBar>

#include <algorithm>

// The column view's horizontal scrolling as a person meets it: clicks and arrow keys in
// the columns, and Go Home while deep in a tree reached through a symbolic link, after
// which the keyboard is still in the columns.
class ColumnViewTest : public QObject
{
    Q_OBJECT

    // The columns the view shows, as "left edge:rows", left to right.
    static QStringList shownColumns(PaneBrowserView *view)
    {
        QStringList shown;
        for (QAbstractItemView *column : view->columnViews())
            shown << QStringLiteral("%1:%2")
                         .arg(column->x())
                         .arg(column->model()->rowCount(column->rootIndex()));
        return shown;
    }

    // A whole column starts at the left edge of the view, and the column holding the
    // current item is shown whole.
    static bool alignedAtAColumn(PaneBrowserView *view)
    {
        const QList<QAbstractItemView *> columns = view->columnViews();
        bool edgeAtZero = false;
        QAbstractItemView *worked = nullptr;
        for (QAbstractItemView *column : columns) {
            edgeAtZero = edgeAtZero || column->x() == 0;
            if (column->rootIndex() == view->currentIndex().parent())
                worked = column;
        }
        TX_CHECK2(edgeAtZero, qPrintable(shownColumns(view).join(' ')));
        TX_CHECK(worked);
        TX_CHECK2(worked->x() >= 0 && worked->x() + worked->width() <= view->viewport()->width(),
                  qPrintable(shownColumns(view).join(' ')));
        return true;
    }

    static void press(int key)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key(key));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString home = QDir::homePath();
        QVERIFY(TestSupport::makeTree(home,
                                      {"Desktop/", "Desktop/notes.txt", "Documents/",
                                       "Documents/a.txt", "Documents/b.txt", "Documents/Deeper/",
                                       "Documents/Deeper/c.txt", "Music/", "Pictures/", "x.txt"}));
        QVERIFY(QFile::link("../Documents", home + "/Desktop/Docs link"));
    }

    // Deep in the columns (Desktop, then into "Docs link", a link to ../Documents, then
    // into its first folder), every move leaves a whole column at the left edge; Go Home
    // then shows the home folder's column, not an empty view scrolled past its only
    // column.
    void scrollingFollowsWholeColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 700;
        QTest::newRow("medium") << 1000;
        QTest::newRow("wide") << 1500;
    }

    void scrollingFollowsWholeColumns()
    {
        QFETCH(int, width);
        FakeContainer container;
        QWidget window;
        window.resize(width, 500);
        auto *layout = new QHBoxLayout(&window);
        auto *pane = new FilePaneViewController;
        auto *other = new FilePaneViewController;
        layout->addWidget(pane);
        layout->addWidget(other);
        container.attach(pane, other);
        pane->goHome();
        pane->setViewMode(FilePaneViewController::PaneViewMode::columns);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        PaneBrowserView *view = pane->browserView();
        QTRY_COMPARE(view->columnViews().size(), 1);
        QAbstractItemView *first = view->columnViews().first();
        first->setFocus();

        // Folders first, by name: Desktop is row 0.
        const QModelIndex desktop = first->model()->index(0, 0, first->rootIndex());
        QCOMPARE(desktop.data(Qt::DisplayRole).toString(), QString("Desktop"));
        QTest::mouseClick(first->viewport(), Qt::LeftButton, {},
                          first->visualRect(desktop).center());
        QTRY_COMPARE(QDir(pane->directoryURL().toLocalFile()).dirName(), QString("Desktop"));
        QTRY_VERIFY(alignedAtAColumn(view));
        // The clicked folder's contents show in the next column at once, without a key.
        const auto desktopShown = [&] {
            const QList<QAbstractItemView *> columns = view->columnViews();
            return std::any_of(columns.cbegin(), columns.cend(), [&](QAbstractItemView *column) {
                return column->rootIndex() == desktop && column->model()->rowCount(desktop) == 2;
            });
        };
        QTRY_VERIFY2(desktopShown(), qPrintable(shownColumns(view).join(' ')));

        press(Qt::Key_Right); // into Desktop: "Docs link" is its first row
        QTRY_COMPARE(view->currentIndex().data(Qt::DisplayRole).toString(), QString("Docs link"));
        QTRY_VERIFY(alignedAtAColumn(view));
        press(Qt::Key_Right); // into the link: "Deeper" first
        QTRY_COMPARE(view->currentIndex().data(Qt::DisplayRole).toString(), QString("Deeper"));
        QTRY_VERIFY(alignedAtAColumn(view));
        press(Qt::Key_Right); // into Deeper: c.txt
        QTRY_COMPARE(view->currentIndex().data(Qt::DisplayRole).toString(), QString("c.txt"));
        QTRY_VERIFY(alignedAtAColumn(view));
        QVERIFY(pane->directoryURL().toLocalFile().endsWith("/Desktop/Docs link/Deeper"));

        pane->goHome();
        QCOMPARE(pane->directoryURL().toLocalFile(), QDir::homePath());
        const QStringList homeColumn{
            QStringLiteral("0:%1").arg(qsizetype(pane->activeModel()->items().size()))};
        QTRY_COMPARE(shownColumns(view), homeColumn);
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
        QTest::qWait(400); // nothing slides it away afterwards
        QCOMPARE(shownColumns(view), homeColumn);
        QCOMPARE(view->horizontalScrollBar()->value(), 0);

        // The keyboard stayed in the columns, which were made anew: the next arrow key walks
        // the home folder's column (from Desktop, its first row, to Documents), not the
        // other pane or a sidebar.
        QTRY_VERIFY2(view->isAncestorOf(QApplication::focusWidget()),
                     QApplication::focusWidget()
                         ? QApplication::focusWidget()->metaObject()->className()
                         : "no focus");
        press(Qt::Key_Down);
        QTRY_COMPARE(view->currentIndex().data(Qt::DisplayRole).toString(), QString("Documents"));
    }
};

TX_TEST_MAIN(ColumnViewTest)
#include "tst_columnview.moc"
