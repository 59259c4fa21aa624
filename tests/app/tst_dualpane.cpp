/*
 * Drives the real main window and its two-pane container offscreen and checks widths, visibility,
 * the active pane and what the commands do. Each test function, and each data row, gets its own
 * MainWindowController from init() and loses it in cleanup(), so layout changes do not carry over
 * through the window. Tests act through the container's public calls or by dragging a splitter
 * divider, let the event loop run, then read the geometry back. The outer splitter holds the
 * sidebars around the inner splitter, which holds the panes. The last test builds a container
 * alone, without a main window.
 */
#include "app/dividersplitter.h"
#include "app/dualpaneviewcontroller.h"
#include "app/mainwindowcontroller.h"
#include "app/sidebarviewcontroller.h"
#include "commands/commandbarview.h"
#include "fakevolumesource.h"
#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panetableview.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"

#include <QTemporaryDir>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolBar>

// Layout states of the container in a real (offscreen) window.
class DualPaneTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowController> m_controller;
    DualPaneViewController *pane() { return m_controller->dualPane(); }
    // The cast is unchecked: it relies on the container building its split views as
    // DividerSplitter, the type that offers dragDivider().
    DividerSplitter *outer() { return static_cast<DividerSplitter *>(pane()->outerSplitView()); }
    DividerSplitter *inner() { return static_cast<DividerSplitter *>(pane()->innerSplitView()); }
    // A widget that is out of its splitter may still report an old width, so -1 stands for "not
    // arranged" and cannot be mistaken for a real width.
    int width(QWidget *w) { return pane()->isArranged(w) ? w->width() : -1; }

    // Geometry is read only after this. The second pass picks up events that handling the first
    // ones may post, such as layout requests of nested splitters.
    void settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }

private Q_SLOTS:
    // Runs once, before the first init(), so the fake volumes are in place when any window is
    // built.
    void initTestCase() { installFakeVolumes(); }

    void init()
    {
        m_controller = std::make_unique<MainWindowController>();
        // A new controller takes up the last saved frame, so the size is set explicitly to give
        // each test the same start. The width also leaves room for everything at once: 1240 less
        // 320 for the preview and 2 × 180 for the sidebars is 560, above the 220 that each pane
        // needs.
        m_controller->window()->resize(1240, 760);
        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
        settle();
    }

    void cleanup() { m_controller.reset(); }

    void freshWindow()
    {
        QCOMPARE(m_controller->window()->windowTitle(), QStringLiteral("Talvorandix"));
        QCOMPARE(m_controller->window()->minimumSize(), QSize(700, 400));
        QCOMPARE(pane()->outerArrangedCount(), 3);
        QCOMPARE(pane()->innerArrangedCount(), 2);
        QCOMPARE(width(pane()->leftSidebar()), 180);
        QCOMPARE(width(pane()->rightSidebar()), 180);
        // An odd width cannot be halved evenly: 875 gives 437 and 438, hence the tolerance of one
        // pixel.
        QVERIFY(qAbs(pane()->leftPane()->width() - pane()->rightPane()->width()) <= 1);
        QVERIFY(!pane()->isPreviewVisible());
        QVERIFY(!pane()->previewColumn()->isVisible());
        QCOMPARE(pane()->activePane(), pane()->leftPane());
        QVERIFY(pane()->leftPane()->isActive());
        QVERIFY(!pane()->rightPane()->isActive());
    }

    void toolbarOrder()
    {
        QStringList ids;
        for (QAction *a : m_controller->toolbar()->actions())
            ids << a->objectName();
        // The whole list is compared, so an action added, removed or moved fails here too.
        QCOMPARE(ids, (QStringList{"sidebars", "singlePane", "preview", "", "search"}));
        QCOMPARE(m_controller->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QVERIFY(!m_controller->toolbar()->isMovable());
    }

    // The ten states of the layout walk, from the launch state.
    void layoutWalk()
    {
        // One row of the walk: act changes the layout, the other fields are the state expected
        // afterwards.
        struct Step {
            const char *name;
            std::function<void()> act;
            bool sidebars, preview, single;
            int outer, inner;
            bool leftSidebarShown, rightSidebarShown;
        };
        // Flips the flag and rebuilds in two separate calls, where other tests use
        // toggleSidebar().
        auto sidebars = [this] {
            pane()->setSidebarVisible(!pane()->isSidebarVisible());
            pane()->rebuildLayout();
        };
        auto preview = [this] { pane()->togglePreview(); };
        auto single = [this] { pane()->toggleSinglePane(); };
        // Each row starts from the state the row before it left, so rows cannot be reordered or
        // dropped alone. For example, "panel-unico" goes from 3 and 2 arranged widgets to 2 and 1:
        // the left pane is active, so it stays with its own sidebar.
        const std::vector<Step> steps = {
            {"inicio", [] {}, true, false, false, 3, 2, true, true},
            {"ocultar-barras", sidebars, false, false, false, 1, 2, false, false},
            {"mostrar-barras", sidebars, true, false, false, 3, 2, true, true},
            {"abrir-ojo", preview, true, true, false, 3, 2, true, true},
            {"cerrar-ojo", preview, true, false, false, 3, 2, true, true},
            {"panel-unico", single, true, false, true, 2, 1, true, false},
            {"dos-paneles", single, true, false, false, 3, 2, true, true},
            {"unico-y-sin-barras",
             [&] {
                 single();
                 sidebars();
             },
             false, false, true, 1, 1, false, false},
            {"ojo-en-unico", preview, false, true, true, 1, 1, false, false},
            {"restaurar-todo",
             [&] {
                 // Undoes the three switches still on after the previous row, which brings back
                 // the launch state.
                 preview();
                 sidebars();
                 single();
             },
             true, false, false, 3, 2, true, true},
        };
        // Measured with the preview closed, as the base for the width check of every step.
        const int fullOuter = outer()->width();
        for (const Step &step : steps) {
            step.act();
            settle();
            // The steps share one set of checks, so the step's name is the message that tells
            // which one failed.
            const QByteArray name(step.name);
            QVERIFY2(pane()->isSidebarVisible() == step.sidebars, name);
            QVERIFY2(pane()->isPreviewVisible() == step.preview, name);
            QVERIFY2(pane()->isSinglePane() == step.single, name);
            QVERIFY2(pane()->outerArrangedCount() == step.outer, name);
            QVERIFY2(pane()->innerArrangedCount() == step.inner, name);
            QVERIFY2((width(pane()->leftSidebar()) == 180) == step.leftSidebarShown, name);
            QVERIFY2((width(pane()->rightSidebar()) == 180) == step.rightSidebarShown, name);
            // The comparison above is also false for a sidebar still arranged at some other width;
            // this one requires that it has left the splitter.
            if (!step.leftSidebarShown)
                QVERIFY2(width(pane()->leftSidebar()) == -1, name);
            // The preview column takes its 320 pixels from the outer splitter, not from the
            // window: a splitter of 1240 shrinks to 920.
            QVERIFY2(outer()->width() == (step.preview ? fullOuter - 320 : fullOuter), name);
            if (!step.single)
                QVERIFY2(qAbs(pane()->leftPane()->width() - pane()->rightPane()->width()) <= 1,
                         name);
        }
    }

    void singlePaneKeepsTheActivePane()
    {
        // The pane has to be active before the switch, because single-pane mode keeps whichever
        // pane is active at that moment.
        pane()->paneDidBecomeActive(pane()->rightPane());
        pane()->toggleSinglePane();
        settle();
        QVERIFY(!pane()->singlePaneLeft());
        QVERIFY(pane()->isArranged(pane()->rightPane()));
        QVERIFY(!pane()->isArranged(pane()->leftPane()));
        QVERIFY(pane()->isArranged(pane()->rightSidebar()));
        QVERIFY(!pane()->isArranged(pane()->leftSidebar()));
        pane()->toggleSinglePane();
        settle();
        QCOMPARE(pane()->activePane(), pane()->rightPane());
        QVERIFY(qAbs(pane()->leftPane()->width() - pane()->rightPane()->width()) <= 1);
    }

    void dividerRules_data()
    {
        QTest::addColumn<int>("which"); // 0 left sidebar, 1 right sidebar, 2 panes
        QTest::addColumn<int>("proposedFromEdge");
        QTest::addColumn<int>("expectedWidth"); // of the sidebar, or the left pane
        QTest::newRow("left sidebar narrow") << 0 << 100 << 140;
        QTest::newRow("left sidebar wide") << 0 << 400 << 300;
        QTest::newRow("left sidebar free") << 0 << 250 << 250;
        QTest::newRow("right sidebar narrow") << 1 << 100 << 140;
        QTest::newRow("right sidebar wide") << 1 << 400 << 300;
        QTest::newRow("pane too narrow") << 2 << 10 << 220;
        // The inner splitter's width is known only at run time, so a negative value means that far
        // from its right edge.
        QTest::newRow("pane too wide") << 2 << 5000 << -220; // from the right edge
    }

    void dividerRules()
    {
        QFETCH(int, which);
        QFETCH(int, proposedFromEdge);
        QFETCH(int, expectedWidth);
        if (which == 0) {
            outer()->dragDivider(0, proposedFromEdge);
            QCOMPARE(pane()->leftSidebar()->width(), expectedWidth);
        } else if (which == 1) {
            // dragDivider() takes a position from the left edge, the data gives one from the
            // right. With a width of 1240, a handle of 1 and 100 proposed, the divider goes to
            // 1240 - 100 - 1 = 1139.
            outer()->dragDivider(1, outer()->width() - proposedFromEdge - outer()->handleWidth());
            QVERIFY(qAbs(pane()->rightSidebar()->width() - expectedWidth)
                    <= outer()->handleWidth());
        } else {
            inner()->dragDivider(0, proposedFromEdge);
            // For -220 and an inner width of 860, the left pane must stop at 640.
            const int expected = expectedWidth > 0 ? expectedWidth
                                                   : inner()->width() + expectedWidth;
            QCOMPARE(pane()->leftPane()->width(), expected);
        }
    }

    void sidebarsReturnToTheirWidthOnEverySwitch()
    {
        // 250 lies between the limits of 140 and 300, so the drag is taken as it is and differs
        // from the default of 180.
        outer()->dragDivider(0, 250);
        QCOMPARE(pane()->leftSidebar()->width(), 250);
        pane()->toggleSidebar();
        pane()->toggleSidebar();
        settle();
        QCOMPARE(pane()->leftSidebar()->width(), 180);
        // The toggles have put the width back to 180, so it is dragged again to see the
        // single-pane switch reset it as well.
        outer()->dragDivider(0, 250);
        pane()->toggleSinglePane();
        settle();
        QCOMPARE(pane()->leftSidebar()->width(), 180);
    }

    void widerWindowWidensOnlyThePanes()
    {
        const int before = inner()->width();
        m_controller->window()->resize(1540, 760);
        settle();
        QCOMPARE(pane()->leftSidebar()->width(), 180);
        QCOMPARE(pane()->rightSidebar()->width(), 180);
        // The window grows from 1240 to 1540, and all 300 pixels must reach the inner splitter.
        QCOMPARE(inner()->width(), before + 300);
    }

    void previewShowsItsPlaceholder()
    {
        pane()->togglePreview();
        settle();
        QVERIFY(pane()->previewColumn()->isVisible());
        QCOMPARE(pane()->previewColumn()->width(), 320);
        QVERIFY(pane()->previewPlaceholder()->isVisible());
        QCOMPARE(pane()->previewPlaceholder()->text(),
                 QStringLiteral("Select a file to preview it"));
    }

    void menuValidation()
    {
        // Starts as the opposite of the expected answer, so the check below proves that
        // validateAction() wrote it.
        bool checked = true;
        QCOMPARE(pane()->validateAction("togglePreview:", &checked), std::optional<bool>(true));
        QVERIFY(!checked);
        QCOMPARE(pane()->validateAction("toggleSidebar:", &checked), std::optional<bool>(true));
        QVERIFY(checked);
        QVERIFY(pane()->performAction("togglePreview:"));
        QCOMPARE(pane()->validateAction("togglePreview:", &checked), std::optional<bool>(true));
        QVERIFY(checked);
        // Pane commands go on to the active pane, wherever the focus is; others pass.
        QCOMPARE(pane()->validateAction("newFolder:", &checked), std::optional<bool>(true));
        // No value means that the container does not handle the action, which differs from an
        // action it knows but disables.
        QCOMPARE(pane()->validateAction("checkForUpdates:", &checked), std::nullopt);
        QVERIFY(!pane()->performAction("checkForUpdates:"));
    }

    void otherPaneAndSidebarPairing()
    {
        QCOMPARE(pane()->otherPane(pane()->leftPane()), pane()->rightPane());
        QCOMPARE(pane()->otherPane(pane()->rightPane()), pane()->leftPane());
        const QUrl folder = QUrl::fromLocalFile(TestSupport::root());
        // The left pane is active at the start, so choosing in the right sidebar must both
        // navigate the right pane and activate it.
        pane()->sidebarDidSelect(pane()->rightSidebar(), folder);
        QCOMPARE(pane()->rightPane()->directoryURL(), folder);
        QCOMPARE(pane()->activePane(), pane()->rightPane());
        QVERIFY(pane()->rightPane()->isActive());
        QVERIFY(!pane()->leftPane()->isActive());
    }

    void searchFiltersTheActivePaneOnly()
    {
        m_controller->searchField()->setText(QStringLiteral("abc"));
        QCOMPARE(pane()->leftPane()->activeModel()->filterText(), QStringLiteral("abc"));
        // Switching panes leaves the text in the field without applying it to the newly active
        // pane.
        pane()->paneDidBecomeActive(pane()->rightPane());
        QCOMPARE(m_controller->searchField()->text(), QStringLiteral("abc"));
        QCOMPARE(pane()->rightPane()->activeModel()->filterText(), QString());
        // Clearing reaches the right pane, now active; the left one keeps its "abc".
        m_controller->searchField()->clear();
        QCOMPARE(pane()->rightPane()->activeModel()->filterText(), QString());
        QCOMPARE(pane()->leftPane()->activeModel()->filterText(), QStringLiteral("abc"));
        QVERIFY(m_controller->performAction("performFind:"));
        QTRY_VERIFY(m_controller->searchField()->hasFocus());
    }

    void frameIsSavedAndRestored()
    {
        m_controller->window()->setGeometry(100, 120, 900, 500);
        m_controller->window()->hide();
        const QRect saved = m_controller->window()->geometry();
        // The new controller is constructed before the assignment destroys the old one, so the
        // frame must already be stored by then; saving it in the old one's destructor would be too
        // late.
        m_controller = std::make_unique<MainWindowController>();
        QCOMPARE(m_controller->window()->size(), saved.size());
    }

    // A pressed button runs on the active pane's folder and selection, with the other
    // pane's folder beside it.
    void commandBarRunsOnThePanes()
    {
        auto *bar = qobject_cast<CommandBarView *>(pane()->commandBar());
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->onRun && bar->onEdit);
        QTemporaryDir left, right;
        // The space in the name shows whether the path reaches the script as one argument.
        QVERIFY(TestSupport::makeTree(left.path(), {"a b.txt"}));
        const QString out = right.path() + QStringLiteral("/seen");
        pane()->leftPane()->setDirectoryURL(QUrl::fromLocalFile(left.path()));
        pane()->rightPane()->setDirectoryURL(QUrl::fromLocalFile(right.path()));
        // The folder is listed asynchronously, and row 0 must exist before it can be selected.
        QTRY_COMPARE(pane()->leftPane()->activeModel()->items().size(), 1);
        PaneTableView *list = pane()->leftPane()->tableView();
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect
                                           | QItemSelectionModel::Rows);
        QTRY_COMPARE(pane()->leftPane()->selectedItems().size(), 1);
        CustomCommand c;
        c.name = QStringLiteral("Seen");
        c.script = QStringLiteral("printf '%s|%s|%s|%s' \"$PWD\" \"$TX_OTHER_DIR\" \"$TX_FILES\" "
                                  "\"$1\" > \"$TX_OTHER_DIR/seen\"");
        // Calls the bar's callback directly, in place of a click on a button.
        bar->onRun(c);
        QTRY_VERIFY(QFile::exists(out));
        const QString file = left.path() + QStringLiteral("/a b.txt");
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(out)),
                 left.path() + '|' + right.path() + '|' + file + '|' + file);
    }

    void visorContainerStartsBare()
    {
        DualPaneViewController visor;
        // Both settings are made before show(), so the container first appears without sidebars or
        // command bar.
        visor.setSidebarStartsVisible(false);
        visor.setShowsCommandBar(false);
        visor.resize(1200, 400);
        visor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&visor));
        QCOMPARE(visor.outerArrangedCount(), 1);
        QVERIFY(!visor.isSidebarVisible());
        visor.toggleSidebar();
        QApplication::processEvents();
        QCOMPARE(visor.outerArrangedCount(), 3);
        QCOMPARE(visor.leftSidebar()->width(), 180);
        QCOMPARE(visor.rightSidebar()->width(), 180);
        // With the command bar turned off, a bar handed in later is not taken up.
        visor.setCommandBar(new QLabel(QStringLiteral("bar")));
        QVERIFY(!visor.commandBar());
    }
};

// The moc output follows the class because a Q_OBJECT class defined in a .cpp needs its full
// definition there.
TX_TEST_MAIN(DualPaneTest)
#include "tst_dualpane.moc"
