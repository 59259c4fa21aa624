#include "app/commandrouter.h"
#include "model/directorymodel.h"
#include "pane/previewpanel.h"
#include "support/testsupport.h"
#include "support/x11app.h"
#include "support/x11input.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

// The main window as a person uses it on a real X server with a window manager: the
// menus opened with a click and slid across with the pointer, the preview window opened
// with Space and closed with Esc. A second client moves the pointer and presses buttons
// and keys through XTest.
class X11MainWindowTest : public QObject
{
    Q_OBJECT

    X11Input m_input;
    X11App m_app;
    QTemporaryDir m_dir;

    QMainWindow *window() const { return m_app.mainWindow(); }
    FilePaneViewController *pane() const { return m_app.activePane(); }
    QMenu *menu(int index) const { return window()->menuBar()->actions().at(index)->menu(); }
    static QAction *item(QMenu *menu, const char *action)
    {
        for (QAction *a : menu->actions())
            if (a->property(CommandRouter::actionProperty).toString() == QLatin1String(action))
                return a;
        return nullptr;
    }

    QPoint titleCentre(QMenu *m) const
    {
        QMenuBar *bar = window()->menuBar();
        return bar->mapToGlobal(bar->actionGeometry(m->menuAction()).center());
    }
    [[nodiscard]] bool closeMenus()
    {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        TX_CHECK_WAIT(!QApplication::activePopupWidget(), 5000);
        return true;
    }
    // The items of a menu that must be enabled while a pane with a selected file has the
    // keyboard; lists what is greyed.
    QStringList greyed(QMenu *m, const QList<const char *> &actions) const
    {
        QStringList off;
        for (const char *action : actions) {
            QAction *a = item(m, action);
            if (!a || !a->isEnabled())
                off << QLatin1String(action);
        }
        return off;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_X11_DISPLAY();
        QVERIFY(m_input.open());
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"full/a.txt", "full/b.txt"}));
        QVERIFY(m_app.start());
        pane()->navigate(QUrl::fromLocalFile(m_dir.filePath("full")));
        QTRY_COMPARE(pane()->activeModel()->items().size(), 2);
    }
    void cleanupTestCase()
    {
        // Everything is let go of before a failure to close is told.
        const bool closed = closeMenus();
        m_app.stop();
        m_input.close();
        QVERIFY(closed);
    }

    // Opening one menu and sliding to the next validates every menu against the pane
    // that had the keyboard; so does opening a menu again afterwards.
    void slidingBetweenTitlesKeepsThePaneItems()
    {
        PaneTableView *list = pane()->tableView();
        const QModelIndex first = list->model()->index(0, 0);
        QVERIFY(m_input.click(list->viewport()->mapToGlobal(list->visualRect(first).center())));
        QTRY_COMPARE(pane()->selectedItems().size(), 1);
        QTRY_VERIFY(list->hasFocus());

        const struct {
            int menu;
            QList<const char *> actions;
        } walk[] = {
            {1, {"openSelection:", "newFolder:", "rename:", "closeTab:"}},
            {2, {"cut:", "copy:", "selectAll:", "copyPath:"}},
            {3,
             {"viewAsList:", "viewAsIcons:", "viewAsColumns:", "togglePreview:", "toggleFlatView:",
              "toggleHiddenFiles:", "nextTab:", "previousTab:"}},
            {5, {"selectByPattern:", "invertSelection:", "openTerminalHere:", "internalView:"}},
        };
        for (int round = 0; round < 2; ++round) {
            QVERIFY(m_input.click(titleCentre(menu(walk[0].menu))));
            for (const auto &step : walk) {
                QVERIFY(m_input.moveTo(titleCentre(menu(step.menu))));
                QTRY_VERIFY2(menu(step.menu)->isVisible(), qPrintable(menu(step.menu)->title()));
                const QStringList off = greyed(menu(step.menu), step.actions);
                QVERIFY2(off.isEmpty(), qPrintable(menu(step.menu)->title() + QLatin1String(": ")
                                                   + off.join(QLatin1Char(' '))));
            }
            // Closed with a click on the open menu's title, as a person closes it.
            QVERIFY(m_input.click(titleCentre(menu(walk[std::size(walk) - 1].menu))));
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
        // The keyboard is back in the pane.
        QTRY_VERIFY(list->hasFocus());
    }

    // Space in a pane opens the preview over the main window, not at a corner of the
    // screen; Esc closes it and the keyboard is back in the pane.
    void previewOpensOverTheWindowAndClosesOnEsc()
    {
        PaneTableView *list = pane()->tableView();
        QVERIFY(m_input.click(
            list->viewport()->mapToGlobal(list->visualRect(list->model()->index(0, 0)).center())));
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(m_input.tap(X11Input::space));
        QTRY_VERIFY(PreviewPanel::exists() && PreviewPanel::shared().isVisible());
        PreviewPanel &panel = PreviewPanel::shared();
        QTRY_VERIFY(panel.isActiveWindow());
        // The window manager adds its frame; the centres still meet within its width. Its
        // frame and position are reported after the window is active, so wait for them.
        auto offset = [&] {
            return (panel.frameGeometry().center() - window()->frameGeometry().center())
                .manhattanLength();
        };
        QTRY_VERIFY2(offset() < 40, qPrintable(QStringLiteral("preview at %1,%2, window at %3,%4")
                                                   .arg(panel.frameGeometry().x())
                                                   .arg(panel.frameGeometry().y())
                                                   .arg(window()->frameGeometry().x())
                                                   .arg(window()->frameGeometry().y())));
        QVERIFY(m_input.tap(X11Input::escape));
        QTRY_VERIFY(!panel.isVisible());
        QTRY_VERIFY(list->hasFocus());
    }
};

TX_X11_TEST_MAIN(X11MainWindowTest)

#include "tst_x11_mainwindow.moc"
