/*
 * Drives one main window, created through AppDelegate, with synthetic mouse and key events, and
 * checks focus, menu state, filtering, view switching and column widths. The window and a small
 * folder tree are set up once and shared, so tests that change the folder, the filter or the
 * hidden-items setting put them back before they end. The helpers return bool so that a slot can
 * wrap them in QVERIFY and stop at the first failed step. Focus and popups change through the
 * event loop, so such results are waited for instead of read at once.
 */
#include "app/alertpresenter.h"
#include "app/appdelegate.h"
#include "app/commandrouter.h"
#include "app/dualpaneviewcontroller.h"
#include "app/mainmenu.h"
#include "app/mainwindowcontroller.h"
#include "app/sidebarviewcontroller.h"
#include "model/directorymodel.h"
#include "model/l10n.h"
#include "model/settings.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panetableview.h"
#include "pane/pathbar.h"
#include "platform/alert.h"
#include "support/testsupport.h"
#include "widgets/windowbehaviour.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

// The main window as a user drives it from the keyboard and the menu bar: where the
// focus goes, and what the menus offer, whichever way they are opened.
class MainWindowFocusTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxAlerts> m_alerts;
    // Null until initTestCase and again after cleanupTestCase. window(), container() and what
    // builds on them dereference it without a check.
    std::unique_ptr<AppDelegate> m_delegate;
    // Holds "full" with two files and "empty" with none, the counts the tests rely on. The folder
    // is removed when this object is destroyed.
    QTemporaryDir m_dir;

    QMainWindow *window() const
    {
        return qobject_cast<QMainWindow *>(m_delegate->mainWindowController()->window());
    }
    DualPaneViewController *container() const
    {
        return m_delegate->mainWindowController()->dualPane();
    }
    // Asked anew on each call, so it follows a change of the active pane.
    FilePaneViewController *pane() const { return container()->activePane(); }
    // Compares the displayed title, so callers must pass it in the current language. Gives null
    // when no menu matches; bar actions without a menu are skipped.
    QMenu *menuTitled(const QString &title) const
    {
        for (QAction *a : window()->menuBar()->actions())
            if (a->menu() && a->menu()->title() == title)
                return a->menu();
        return nullptr;
    }
    // Searches by the action string stored as a property, so it works in either language. Gives
    // null when the menu lacks the item, and callers use the result directly.
    QAction *item(QMenu *menu, const char *action) const
    {
        for (QAction *a : menu->actions())
            if (a->property(CommandRouter::actionProperty).toString() == QLatin1String(action))
                return a;
        return nullptr;
    }
    // The window has to be active first: QApplication::focusWidget() reports the active window's
    // focus, and setFocus() in an inactive window is only remembered for later. Pass a widget that
    // keeps focus itself, since one that hands it to a proxy would never satisfy the wait.
    [[nodiscard]] bool focus(QWidget *widget)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        TX_CHECK(QTest::qWaitForWindowActive(window()));
        widget->setFocus(Qt::OtherFocusReason);
        TX_CHECK_WAIT(QApplication::focusWidget() == widget, 5000);
        return true;
    }
    // Opens a menu of the bar with a click on its title, as the user does.
    [[nodiscard]] bool clickTitle(QMenu *menu)
    {
        QMenuBar *bar = window()->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(menu->menuAction()).center());
        TX_CHECK_WAIT(menu->isVisible(), 5000);
        return true;
    }
    [[nodiscard]] bool closeMenus()
    {
        // Closing one popup can leave another open beneath it, such as the parent of a submenu, so
        // this repeats until none is left.
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        TX_CHECK_WAIT(!QApplication::activePopupWidget(), 5000);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Otherwise closing the last window would make the application quit.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"full/a.txt", "full/b.txt", "empty/"}));
        WindowBehaviour::install();
        m_alerts = std::make_unique<MessageBoxAlerts>();
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        // Clicks and focus changes are meaningful only once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        pane()->navigate(QUrl::fromLocalFile(m_dir.filePath("full")));
    }
    void cleanupTestCase()
    {
        m_alerts.reset();
        m_delegate.reset();
    }
    // Qt Test calls this after each test, failed ones included, so a menu left open cannot swallow
    // the next test's input.
    void cleanup() { QVERIFY(closeMenus()); }

    // Menus validate against the active pane whether they are opened with a click,
    // reached by sliding from another menu, or opened again; the focus may sit in a
    // sidebar meanwhile. Select All follows whether the pane lists anything.
    void menusFollowTheActivePane()
    {
        // This class does not set a language, so the titles to look for depend on the one in
        // effect.
        const bool spanish = L10n::isSpanish();
        QMenu *file = menuTitled(spanish ? "Archivo" : "File");
        QMenu *edit = menuTitled(spanish ? "Edición" : "Edit");
        QVERIFY(file && edit);
        for (QWidget *start :
             {pane()->currentView(), static_cast<QWidget *>(container()->leftSidebar())}) {
            // A hidden sidebar cannot take focus, so that round is skipped.
            if (start == container()->leftSidebar() && !start->isVisible())
                continue;
            // focus() waits for the exact widget, so the proxy that will really receive the focus
            // is passed.
            QWidget *target = start->focusProxy() ? start->focusProxy() : start;
            QVERIFY(focus(target));
            // The second round checks that validation runs again for a menu that has been opened
            // and closed before.
            for (int opening = 0; opening < 2; ++opening) {
                QVERIFY(clickTitle(edit));
                QVERIFY(item(edit, "selectAll:")->isEnabled());
                QVERIFY(item(edit, "copy:")->isEnabled());
                // Sliding over to the next title opens that menu instead.
                QMenuBar *bar = window()->menuBar();
                QTest::mouseMove(bar, bar->actionGeometry(file->menuAction()).center());
                // If moving the mouse alone has not opened the File menu, it is opened with a
                // click, so its items are checked either way.
                if (!file->isVisible()) {
                    QVERIFY(closeMenus());
                    QVERIFY(clickTitle(file));
                }
                QTRY_VERIFY(file->isVisible());
                QVERIFY(item(file, "newFolder:")->isEnabled());
                QVERIFY(item(file, "rename:")->isEnabled());
                QVERIFY(item(file, "closeTab:")->isEnabled());
                QVERIFY(closeMenus());
            }
        }
        pane()->navigate(QUrl::fromLocalFile(m_dir.filePath("empty")));
        QVERIFY(focus(pane()->currentView()));
        QVERIFY(clickTitle(edit));
        // "empty" lists nothing, so there is nothing to select.
        QVERIFY(!item(edit, "selectAll:")->isEnabled());
        QVERIFY(closeMenus());
        pane()->navigate(QUrl::fromLocalFile(m_dir.filePath("full")));
        // The key reaches the pane too.
        QVERIFY(focus(pane()->currentView()));
        QTest::keyClick(pane()->currentView(), Qt::Key_A, Qt::ControlModifier);
        // Both a.txt and b.txt of "full" end up selected.
        QTRY_COMPARE(pane()->selectedItems().size(), 2);
    }

    // The filter field hands the keyboard to the listing: Esc also clears it.
    void filterFieldKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("clears");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << true;
        QTest::newRow("Down") << int(Qt::Key_Down) << false;
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
    }
    void filterFieldKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, clears);
        QLineEdit *field = m_delegate->mainWindowController()->searchField();
        QVERIFY(focus(pane()->currentView()));
        QTest::keyClick(pane()->currentView(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, "a.t");
        // "a.t" occurs in a.txt but not in b.txt, so one of the two items remains.
        QTRY_COMPARE(pane()->activeModel()->items().size(), 1);
        QTest::keyClick(field, Qt::Key(key));
        QTRY_COMPARE(QApplication::focusWidget(), pane()->currentView());
        QCOMPARE(field->text().isEmpty(), clears);
        // Compared without waiting: by the time focus is back in the listing the filter must
        // already be settled. Esc gives an empty field and 2 items; Down and Return keep "a.t" and
        // 1 item.
        QCOMPARE(pane()->activeModel()->items().size(), clears ? 2 : 1);
        // Two of the three rows leave the text in place, and the next row needs an unfiltered
        // listing.
        field->clear();
        QTRY_COMPARE(pane()->activeModel()->items().size(), 2);
    }

    // Switching views from the keyboard leaves the keys of the other views working.
    void viewKeysAfterKeyboardSwitch()
    {
        using Mode = FilePaneViewController::PaneViewMode;
        QVERIFY(focus(pane()->currentView()));
        // Starting from the list view, these six steps go through each ordered pair of the three
        // views exactly once, and they end in the list view again.
        const struct {
            Qt::Key key;
            Mode mode;
        } steps[] = {{Qt::Key_2, Mode::icons}, {Qt::Key_3, Mode::columns},
                     {Qt::Key_1, Mode::list},  {Qt::Key_3, Mode::columns},
                     {Qt::Key_2, Mode::icons}, {Qt::Key_1, Mode::list}};
        for (const auto &step : steps) {
            // The key goes to whichever widget the previous switch left focused. Sending it to a
            // fixed widget would hide a switch that leaves focus in the view just replaced.
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            QTest::keyClick(focused, step.key, Qt::ControlModifier);
            QTRY_VERIFY(pane()->viewMode() == step.mode);
            // Focus may sit on the view itself or on a widget inside it, and both count.
            QTRY_VERIFY(pane()->currentView()->isAncestorOf(QApplication::focusWidget())
                        || QApplication::focusWidget() == pane()->currentView());
        }
    }

    // Ctrl+H shows and hides hidden items, as in other Linux file managers.
    void ctrlHTogglesHiddenItems()
    {
        // The starting value is remembered, not assumed, and the second key press restores it.
        const bool before = ViewSettings::showHiddenFiles();
        QVERIFY(focus(pane()->currentView()));
        QTest::keyClick(pane()->currentView(), Qt::Key_H, Qt::ControlModifier);
        QTRY_COMPARE(ViewSettings::showHiddenFiles(), !before);
        // Checks that the key did not act as a command that hides or minimizes the window.
        QVERIFY(window()->isVisible() && !window()->isMinimized());
        QTest::keyClick(pane()->currentView(), Qt::Key_H, Qt::ControlModifier);
        QTRY_COMPARE(ViewSettings::showHiddenFiles(), before);
    }

    // After an alert or a dialog the keyboard is where it was before.
    void focusReturnsAfterAlertsAndDialogs()
    {
        QVERIFY(focus(pane()->currentView()));
        QWidget *before = QApplication::focusWidget();
        // Scheduled before the alert is shown, because a modal alert can hold the caller until it
        // is answered. Return then presses its default button.
        QTimer::singleShot(50, this, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                QTest::keyClick(modal, Qt::Key_Return);
        });
        AlertRequest alert;
        alert.message = "Something happened";
        Alerts::show(alert);
        QTRY_COMPARE(QApplication::focusWidget(), before);

        QDialog dialog(window());
        auto *field = new QLineEdit(&dialog);
        // exec() blocks, so the dialog is closed from a timer. The field takes focus first, so
        // that focus has really left the pane before it is expected back.
        QTimer::singleShot(50, &dialog, [&dialog, field] {
            field->setFocus();
            dialog.accept();
        });
        dialog.exec();
        QTRY_COMPARE(QApplication::focusWidget(), before);
    }

    // At the default window size with the preview column shown, a pane's name column
    // keeps its room and the path bar its last folder's name; size and date give way.
    void previewColumnKeepsNamesReadable()
    {
        window()->resize(1240, 760);
        // togglePreview() flips the state, so it is called only when the column is hidden.
        if (!container()->isPreviewVisible())
            container()->togglePreview();
        QTRY_VERIFY(container()->isPreviewVisible());
        QApplication::processEvents();
        for (FilePaneViewController *p : {container()->leftPane(), container()->rightPane()}) {
            PaneTableView *table = p->tableView();
            QHeaderView *header = table->header();
            // In a narrow pane the bound shrinks with the viewport: at 200 pixels it is at most
            // 152, so the name column is never asked to be wider than the pane can give.
            QTRY_VERIFY(header->sectionSize(0) >= std::min(PaneTableView::nameMinimumWidth,
                                                           table->viewport()->width() - 48));
            // Name, size and date together must fill the header's whole length, which holds only
            // while no other section is visible.
            QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2),
                     header->length());
            PathBar *bar = p->pathBar();
            QVERIFY2(bar->width() >= bar->minimumSizeHint().width(),
                     qPrintable(
                         QString("%1 < %2").arg(bar->width()).arg(bar->minimumSizeHint().width())));
        }
        container()->togglePreview();
        QTRY_VERIFY(!container()->isPreviewVisible());
        // With room again, size and date have their whole widths.
        QTRY_VERIFY(pane()->tableView()->header()->sectionSize(2)
                    >= PaneTableView::dateColumnWidth);
        QVERIFY(pane()->tableView()->header()->sectionSize(1) >= PaneTableView::sizeColumnWidth);
    }
};

TX_TEST_MAIN(MainWindowFocusTest)
#include "tst_mainwindowfocus.moc"
