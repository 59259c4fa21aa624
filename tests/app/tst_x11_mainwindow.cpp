#include "app/alertpresenter.h"
#include "app/appdelegate.h"
#include "app/commandrouter.h"
#include "app/dualpaneviewcontroller.h"
#include "app/mainwindowcontroller.h"
#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panetableview.h"
#include "pane/previewpanel.h"
#include "platform/alert.h"
#include "support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

// The main window as a person uses it on a real X server with a window manager: the
// menus opened with a click and slid across with the pointer, the preview window opened
// with Space and closed with Esc. A second client moves the pointer and presses buttons
// and keys through XTest.
class X11MainWindowTest : public QObject
{
    Q_OBJECT

    xcb_connection_t *m_other = nullptr;
    xcb_key_symbols_t *m_symbols = nullptr;
    xcb_window_t m_root = 0;
    std::unique_ptr<MessageBoxAlerts> m_alerts;
    std::unique_ptr<AppDelegate> m_delegate;
    QTemporaryDir m_dir;

    QMainWindow *window() const
    {
        return qobject_cast<QMainWindow *>(m_delegate->mainWindowController()->window());
    }
    FilePaneViewController *pane() const
    {
        return m_delegate->mainWindowController()->dualPane()->activePane();
    }
    QMenu *menu(int index) const { return window()->menuBar()->actions().at(index)->menu(); }
    static QAction *item(QMenu *menu, const char *action)
    {
        for (QAction *a : menu->actions())
            if (a->property(CommandRouter::actionProperty).toString() == QLatin1String(action))
                return a;
        return nullptr;
    }

    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
    }
    // The helpers below return false (the failure already recorded) for the caller to
    // stop at: a QVERIFY in them would return from the helper only.

    // Moves the pointer to a point on the screen in a few steps, as a hand does.
    [[nodiscard]] bool moveTo(QPoint target)
    {
        const QPoint from = QCursor::pos();
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = from + (target - from) * step / 4;
            xcb_test_fake_input(m_other, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                                int16_t(p.x()), int16_t(p.y()), 0);
            xcb_flush(m_other);
            sync();
            QTest::qWait(20); // lets the menu bar see each step as its own motion
        }
        // Waited for, then compared, so that a failure shows where the pointer is.
        (void)QTest::qWaitFor([&] { return QCursor::pos() == target; }, 5000);
        TX_COMPARE(QCursor::pos(), target);
        return true;
    }
    [[nodiscard]] bool tap(xcb_keysym_t sym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, sym);
        TX_CHECK(codes);
        const xcb_keycode_t code = codes[0];
        std::free(codes);
        xcb_test_fake_input(m_other, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_other, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_other);
        sync();
        return true;
    }
    [[nodiscard]] bool click(QPoint target)
    {
        TX_CHECK(moveTo(target));
        xcb_test_fake_input(m_other, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_other, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_other);
        sync();
        return true;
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
        if (qgetenv("QT_QPA_PLATFORM") != "xcb")
            QSKIP("needs the Xvfb display that scripts/run-tests.sh starts");
        m_other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(m_other));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_other)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_other);

        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"full/a.txt", "full/b.txt"}));
        m_alerts = std::make_unique<MessageBoxAlerts>();
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        pane()->navigate(QUrl::fromLocalFile(m_dir.filePath("full")));
        QTRY_COMPARE(pane()->activeModel()->items().size(), 2);
    }
    void cleanupTestCase()
    {
        // Everything is let go of before a failure to close is told.
        const bool closed = closeMenus();
        m_alerts.reset();
        m_delegate.reset();
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        if (m_other)
            xcb_disconnect(m_other);
        QVERIFY(closed);
    }

    // Opening one menu and sliding to the next validates every menu against the pane
    // that had the keyboard; so does opening a menu again afterwards.
    void slidingBetweenTitlesKeepsThePaneItems()
    {
        PaneTableView *list = pane()->tableView();
        const QModelIndex first = list->model()->index(0, 0);
        QVERIFY(click(list->viewport()->mapToGlobal(list->visualRect(first).center())));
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
            QVERIFY(click(titleCentre(menu(walk[0].menu))));
            for (const auto &step : walk) {
                QVERIFY(moveTo(titleCentre(menu(step.menu))));
                QTRY_VERIFY2(menu(step.menu)->isVisible(), qPrintable(menu(step.menu)->title()));
                const QStringList off = greyed(menu(step.menu), step.actions);
                QVERIFY2(off.isEmpty(), qPrintable(menu(step.menu)->title() + QLatin1String(": ")
                                                   + off.join(QLatin1Char(' '))));
            }
            // Closed with a click on the open menu's title, as a person closes it.
            QVERIFY(click(titleCentre(menu(walk[std::size(walk) - 1].menu))));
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
        QVERIFY(click(
            list->viewport()->mapToGlobal(list->visualRect(list->model()->index(0, 0)).center())));
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(tap(0x0020)); // Space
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
        QVERIFY(tap(0xff1b)); // Escape
        QTRY_VERIFY(!panel.isVisible());
        QTRY_VERIFY(list->hasFocus());
    }
};

int main(int argc, char **argv)
{
    TestSupport::useXvfbDisplay();
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    X11MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_mainwindow.moc"
