/*
 * Launches one AppDelegate for the whole test case and drives it through its own calls, the
 * command router and simulated keys. initTestCase() runs the launch in a subclass that records the
 * steps, and launchSequence() compares their order afterwards. The delegate and its main window
 * live on from test to test, so several tests put back what they toggled or count from a value
 * read beforehand. Alerts land in a scripted presenter whose list is emptied before each test. The
 * layout walk at the end runs the program as a separate process and reads the layout values it
 * prints.
 */
#include "app/appdelegate.h"
#include "app/dualpaneviewcontroller.h"
#include "app/hotkeymanager.h"
#include "app/mainmenu.h"
#include "app/mainwindowcontroller.h"
#include "app/visorwindowcontroller.h"
#include "commands/commandbarview.h"
#include "commands/commandeditorwindowcontroller.h"
#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panetableview.h"
#include "platform/alert.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"
#include "widgets/escapablewindow.h"
#include "widgets/windowbehaviour.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

// Records the launch steps as they run, then runs each for real. Not in an anonymous
// namespace: the test class, which has external linkage, holds one.
class TracingDelegate : public AppDelegate
{
public:
    QStringList trace;

protected:
    void installMainMenu() override
    {
        step("menu", [this] { AppDelegate::installMainMenu(); });
    }
    void showMainWindow() override
    {
        step("main window", [this] { AppDelegate::showMainWindow(); });
    }
    void installEscapeMonitor() override
    {
        step("escape monitor", [this] { AppDelegate::installEscapeMonitor(); });
    }
    void startFavoritesSync() override
    {
        step("favourites", [this] { AppDelegate::startFavoritesSync(); });
    }
    void registerHotKey() override
    {
        step("hot key", [this] { AppDelegate::registerHotKey(); });
    }
    void actOnDeveloperOptions() override
    {
        step("developer options", [this] { AppDelegate::actOnDeveloperOptions(); });
    }

private:
    // Adds the name before running the step, so the trace holds the order in which steps start.
    // The overrides pass lambdas that name AppDelegate:: explicitly; an unqualified call would
    // dispatch back to the override and recurse without end.
    void step(const QString &name, const std::function<void()> &run)
    {
        trace << name;
        run();
    }
};

namespace {

// Adds nothing to QWidget but a class of its own. In escapeRule() it differs from the auxiliary
// window in that alone, so the row expecting it to stay open rests on the type.
class FakePreviewPanel : public QWidget
{
    Q_OBJECT
};

// Brings a window to the front and, if asked, puts the keyboard in one of its widgets. The outcome
// comes back as a bool that callers wrap in QVERIFY, so the test function itself ends when
// activation does not succeed.
[[nodiscard]] bool activate(QWidget *window, QWidget *focus = nullptr)
{
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Activation is reported through the event loop. The focus is requested only afterwards,
    // because QApplication::focusWidget() names a widget of the active window.
    TX_CHECK(QTest::qWaitForWindowActive(window));
    if (focus) {
        focus->setFocus();
        TX_CHECK_WAIT(QApplication::focusWidget() == focus, 5000);
    }
    return true;
}

} // namespace

class AppDelegateTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TracingDelegate> m_delegate;
    ScriptedAlerts m_presenter;
    // Refers to the presenter's own list, so clearing it clears what the presenter recorded. It
    // has to stay declared after m_presenter: members are initialised in declaration order.
    QList<AlertRequest> &m_alerts = m_presenter.requests;

    // Usable only between initTestCase() and cleanupTestCase(), while m_delegate is set.
    QWidget *mainWindow() const { return m_delegate->mainWindowController()->window(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Tests close windows, the main one included; by Qt's default, closing the last visible
        // window asks the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        // Comes before the launch because the keyboard rules act on a window's Polish and Show
        // events, and the launch already shows the main window.
        WindowBehaviour::install();
        m_delegate = std::make_unique<TracingDelegate>();
        m_delegate->applicationDidFinishLaunching();
    }
    void cleanupTestCase() { m_delegate.reset(); }
    // QTest calls this before each test function and each data row, so a test can expect an exact
    // number of alerts whatever ran earlier.
    void init() { m_alerts.clear(); }

    void launchSequence()
    {
        QCOMPARE(m_delegate->trace, (QStringList{"menu", "main window", "escape monitor",
                                                 "favourites", "hot key", "developer options"}));
        QVERIFY(mainWindow()->isVisible());
        auto *window = qobject_cast<QMainWindow *>(mainWindow());
        QVERIFY(window && window->menuBar());
        // Counts the top-level menus; adding or removing one means changing this number.
        QCOMPARE(window->menuBar()->actions().size(), 7);
        // Checks that a callback is set, not that the desktop granted the key.
        QVERIFY(HotKeyManager::shared().onHotKey);
        QCOMPARE(AppDelegate::shared(), m_delegate.get());
        QCOMPARE(m_delegate->activeDualPane(), m_delegate->mainWindowController()->dualPane());
    }

    void escapeRule_data()
    {
        QTest::addColumn<QString>("window"); // main, visor, aux, preview, none
        QTest::addColumn<QString>("focus"); // field, readonly, button
        QTest::addColumn<bool>("closes");
        QTest::newRow("auxiliary window") << "aux"
                                          << "button" << true;
        QTest::newRow("text field being edited") << "aux"
                                                 << "field" << false;
        QTest::newRow("read-only text") << "aux"
                                        << "readonly" << true;
        QTest::newRow("main window") << "main"
                                     << "button" << false;
        QTest::newRow("visor") << "visor"
                               << "button" << false;
        QTest::newRow("preview panel") << "preview"
                                       << "button" << false;
        QTest::newRow("no key window") << "none"
                                       << "button" << false;
    }
    // Tests the decision alone: no window is shown and no key is sent, since closesOnEscape() gets
    // the key window, the focused widget, the main window and the visor as arguments. The row
    // "read-only text" passes &aux with &readOnly and expects true; the same window with &field
    // gives false.
    void escapeRule()
    {
        QFETCH(QString, window);
        QFETCH(QString, focus);
        QFETCH(bool, closes);
        QWidget main, visor, aux;
        FakePreviewPanel preview;
        QLineEdit field, readOnly;
        readOnly.setReadOnly(true);
        QPushButton button;
        // The table holds names because the widgets exist only while a row runs. "none" maps to a
        // null window while the focus is still a button, so that row covers a null key window on
        // its own.
        const QMap<QString, QWidget *> windows{{"main", &main},
                                               {"visor", &visor},
                                               {"aux", &aux},
                                               {"preview", &preview},
                                               {"none", nullptr}};
        const QMap<QString, QWidget *> focused{{"field", &field},
                                               {"readonly", &readOnly},
                                               {"button", &button}};
        QCOMPARE(AppDelegate::closesOnEscape(windows.value(window), focused.value(focus), &main,
                                             &visor),
                 closes);
    }

    // The monitor itself, on real key presses: auxiliary windows close with any
    // modifiers, the main window keeps its Esc.
    void escapeMonitor_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc") << int(Qt::NoModifier);
        QTest::newRow("Shift+Esc") << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Esc") << int(Qt::ControlModifier);
    }
    void escapeMonitor()
    {
        QFETCH(int, modifiers);
        QWidget aux;
        auto *button = new QPushButton("x", &aux);
        auto *field = new QLineEdit(&aux);
        (new QVBoxLayout(&aux))->addWidget(button);
        aux.layout()->addWidget(field);
        QVERIFY(activate(&aux, field));
        // The same window gets the same key twice. With the focus in the editable field it must
        // stay open, with the focus on the button it must close, so only the focus can explain the
        // difference.
        QTest::keyClick(field, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
        QVERIFY(aux.isVisible());
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
        QVERIFY(!aux.isVisible());

        QVERIFY(activate(mainWindow()));
        QTest::keyClick(mainWindow(), Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
        QVERIFY(mainWindow()->isVisible());
    }

    // Menu keys reach windows without a menu bar once they are shown.
    void auxiliaryWindowsGetTheMenuKeys()
    {
        EscapableWindow aux;
        QVERIFY(activate(&aux));
        // Qt finds an action's shortcut through the widgets the action was added to. Checking that
        // first tells an action that was not added from a key press that did not work.
        QVERIFY(aux.actions().contains(m_delegate->mainMenu()->action("performClose:")));
        QTest::keyClick(&aux, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!aux.isVisible());
    }

    // The chain follows the active window. With the main window active it holds that window's
    // controller and ends in the delegate; with an auxiliary window active the controller drops
    // out, which disables closeTab: and performFind: but leaves performClose: enabled.
    void routerReachesTheWindowControllerAndTheDelegate()
    {
        QVERIFY(activate(mainWindow()));
        const CommandRouter &router = m_delegate->router();
        QVERIFY(router.chain().contains(m_delegate->mainWindowController()));
        QCOMPARE(router.chain().constLast(), m_delegate.get());
        QVERIFY(router.validate("performFind:").enabled);
        QVERIFY(router.validate("checkForUpdates:").enabled);

        EscapableWindow aux;
        QVERIFY(activate(&aux));
        QVERIFY(!router.chain().contains(m_delegate->mainWindowController()));
        QVERIFY(!router.validate("closeTab:").enabled);
        QVERIFY(!router.validate("performFind:").enabled);
        QVERIFY(router.validate("performClose:").enabled);
        // Application commands act on the main window's container from any other window.
        QCOMPARE(m_delegate->activeDualPane(), m_delegate->mainWindowController()->dualPane());
    }

    // A menu key pressed in the focused pane's view travels the chain to that pane.
    void menuKeyReachesTheFocusedPane()
    {
        DualPaneViewController *container = m_delegate->mainWindowController()->dualPane();
        FilePaneViewController *pane = container->activePane();
        QVERIFY(activate(mainWindow(), pane->currentView()));
        // Counted from the present number, as the pane may already have several tabs.
        const qsizetype before = pane->tabs().size();
        QTest::keyClick(pane->currentView(), Qt::Key_T, Qt::ControlModifier);
        QTRY_COMPARE(pane->tabs().size(), before + 1);
        // The tab opened just before makes this one of at least two. On a last tab Ctrl+W closes
        // the window instead, which reopenShowsTheMainWindow() relies on.
        QTest::keyClick(pane->currentView(), Qt::Key_W, Qt::ControlModifier);
        QTRY_COMPARE(pane->tabs().size(), before);
        QVERIFY(mainWindow()->isVisible());
    }

    // The command answers with a single alert, and only the phrase "package manager" is looked
    // for, so the rest of its wording may change.
    void checkForUpdatesExplainsPackages()
    {
        QVERIFY(m_delegate->router().perform("checkForUpdates:"));
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts.first().informativeText.contains("package manager"));
    }

    void commandBarActions()
    {
        // The visibility is asked of the class, not of one bar. It is read first and toggled
        // twice, so the test ends with the value it found.
        const bool before = CommandBarView::isBarVisible();
        QVERIFY(m_delegate->router().validate("toggleCommandBar:").enabled);
        QVERIFY(m_delegate->router().perform("toggleCommandBar:"));
        QCOMPARE(CommandBarView::isBarVisible(), !before);
        QVERIFY(m_delegate->router().perform("toggleCommandBar:"));
        QCOMPARE(CommandBarView::isBarVisible(), before);

        QVERIFY(m_delegate->router().validate("showCommandEditor:").enabled);
        QVERIFY(m_delegate->router().perform("showCommandEditor:"));
        QWidget *editor = CommandEditorWindowController::shared().window();
        QVERIFY(editor->isVisible());
        // The settings test looks at this same shared window; closing it here lets that test see
        // its button open it again.
        editor->close();
    }

    // The settings window the menu opens is built once and reaches the application: the
    // bookmark import is offered and its command editor button opens the editor.
    void settingsWindowReachesTheApplication()
    {
        // Considers visible windows only, so a settings window that was closed is not found until
        // the command shows it again.
        auto settingsWindow = []() -> QWidget * {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->windowTitle() == QLatin1String("Talvorandix Settings"))
                    return w;
            }
            return nullptr;
        };
        // Matches the whole button text, so changing a label in the settings window means changing
        // it here too.
        auto button = [](QWidget *window, const QString &text) -> QPushButton * {
            for (QPushButton *b : window->findChildren<QPushButton *>()) {
                if (b->text() == text)
                    return b;
            }
            return nullptr;
        };
        QVERIFY(m_delegate->router().validate("showPreferences:").enabled);
        QVERIFY(m_delegate->router().perform("showPreferences:"));
        QPointer<QWidget> settings = settingsWindow();
        QVERIFY(settings);
        QPushButton *favorites = button(settings, QStringLiteral("Import GTK Bookmarks"));
        QPushButton *editorButton = button(settings, QStringLiteral("Edit command bar…"));
        QVERIFY(favorites && favorites->isEnabled());
        QVERIFY(editorButton && editorButton->isEnabled());
        QTest::mouseClick(editorButton, Qt::LeftButton);
        QWidget *editor = CommandEditorWindowController::shared().window();
        QVERIFY(editor->isVisible());
        editor->close();
        settings->close();
        QVERIFY(m_delegate->router().perform("showPreferences:"));
        // If closing destroyed the window, the QPointer would be null by now and the window found
        // would not match it.
        QCOMPARE(settingsWindow(), settings.data());
        settings->close();
    }

    void visorToggles()
    {
        // The first toggle creates the controller, so no test that runs earlier may toggle the
        // visor.
        QVERIFY(!m_delegate->visorController());
        m_delegate->toggleVisor();
        VisorWindowController *visor = m_delegate->visorController();
        QVERIFY(visor && visor->isShown());
        m_delegate->toggleVisor();
        QVERIFY(!visor->isShown());
        m_delegate->toggleVisor();
        // Hiding keeps the controller: the third toggle shows the same one again instead of
        // building another.
        QCOMPARE(m_delegate->visorController(), visor);
        QVERIFY(visor->isShown());
        QVERIFY(activate(visor->window()));
        // While the visor is active, application commands act on its panes; from other windows
        // they go to the main window's.
        QCOMPARE(m_delegate->activeDualPane(), visor->dualPane());
        // Leaves the visor hidden, so the tests that follow work on the main window's panes.
        m_delegate->toggleVisor();
        QVERIFY(!visor->isShown());
    }

    void toolWindowsAreKeptUntilClosed()
    {
        QPointer<QWidget> first = new QWidget, second = new QWidget, third = new QWidget;
        auto retain = [this](QWidget *w) {
            w->show();
            // The widget is handed over as the owned object and also named as the window to watch,
            // so the delegate now decides when it is deleted.
            m_delegate->retainToolWindow(std::unique_ptr<QWidget>(w), w);
        };
        retain(first);
        retain(second);
        // An absolute count: no test that runs earlier may leave a tool window retained.
        QCOMPARE(m_delegate->retainedToolWindowCount(), 2);
        first->close();
        retain(third);
        // The closed window is gone by the time another is retained: 2 kept, less the first, plus
        // the third, makes 2. The QPointers then show that the first was deleted and the open ones
        // were not.
        QCOMPARE(m_delegate->retainedToolWindowCount(), 2);
        QVERIFY(!first);
        QVERIFY(second && third);
    }

    void toolCommandsOpenTheirWindows()
    {
        const QString root = TestSupport::root() + QStringLiteral("/tools-cmd");
        QVERIFY(TestSupport::makeTree(root, {"left/a", "left/b", "right/", "empty/"}));
        DualPaneViewController *container = m_delegate->mainWindowController()->dualPane();
        QVERIFY(activate(mainWindow()));
        auto windowTitled = [](const QString &prefix) -> QWidget * {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->windowTitle().startsWith(prefix))
                    return w;
            }
            return nullptr;
        };
        container->leftPane()->setDirectoryURL(QUrl::fromLocalFile(root + "/left"));
        container->rightPane()->setDirectoryURL(QUrl::fromLocalFile(root + "/right"));
        // The listing may arrive after setDirectoryURL() returns, so the commands are validated
        // only once both items of "left" are in the model.
        QTRY_COMPARE(container->leftPane()->activeModel()->items().size(), 2);
        QVERIFY(m_delegate->validateAction("comparePanes:", nullptr).value_or(false));
        QVERIFY(m_delegate->validateAction("batchRename:", nullptr).value_or(false));

        // toolWindowsAreKeptUntilClosed() leaves two windows open, so the new one is counted from
        // the present number, which is 0 when this test runs alone.
        const int kept = m_delegate->retainedToolWindowCount();
        QVERIFY(m_delegate->performAction("comparePanes:"));
        QWidget *compare = windowTitled("Compare Panes");
        QVERIFY(compare);
        QCOMPARE(m_delegate->retainedToolWindowCount(), kept + 1);
        compare->close();

        // Nothing selected: the whole listing of the active (left) pane.
        QVERIFY(activate(mainWindow()));
        QVERIFY(m_delegate->performAction("batchRename:"));
        // The number in the title is that of the items to rename: a and b from the left pane.
        QWidget *rename = windowTitled("Batch Rename (2)");
        QVERIFY(rename);
        rename->close();

        container->leftPane()->setDirectoryURL(QUrl::fromLocalFile(root + "/empty"));
        QTRY_VERIFY(container->leftPane()->activeModel()->items().isEmpty());
        QVERIFY(activate(mainWindow()));
        // With an empty listing the command still counts as handled, but no window opens. The
        // earlier rename window was closed, so the search for visible windows does not pick it up.
        QVERIFY(m_delegate->performAction("batchRename:"));
        QVERIFY(!windowTitled("Batch Rename"));
    }

    // A later launch always brings the main window back and forward, however it went
    // away: closed (also by Ctrl+W on the last tab), minimised, hidden by the menu's
    // Hide, or behind another window of the program.
    void reopenShowsTheMainWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed") << "closed";
        QTest::newRow("last tab closed") << "last tab";
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("hidden by the menu") << "hide";
        QTest::newRow("behind another window") << "behind";
    }
    void reopenShowsTheMainWindow()
    {
        QFETCH(QString, how);
        QWidget *window = mainWindow();
        // An earlier row or test may have left the window closed or minimised; this brings it
        // back, so each row starts from a visible window.
        m_delegate->applicationShouldHandleReopen();
        QVERIFY(window->isVisible());
        QWidget other;
        if (how == "closed") {
            window->close();
        } else if (how == "last tab") {
            FilePaneViewController *pane =
                m_delegate->mainWindowController()->dualPane()->activePane();
            // Closes from the highest index down, so with three tabs indices 2 and 1 go and the
            // first tab stays for Ctrl+W.
            while (pane->tabs().size() > 1)
                pane->closeTab(int(pane->tabs().size()) - 1);
            QVERIFY(activate(window, pane->tableView()));
            QTest::keyClick(pane->tableView(), Qt::Key_W, Qt::ControlModifier);
        } else if (how == "minimised") {
            window->showMinimized();
        } else if (how == "hide") {
            QVERIFY(m_delegate->performAction("hide:"));
        } else {
            other.show();
            QApplication::setActiveWindow(&other);
        }
        // Waits until the window really went away, or the second reopen would have nothing to
        // prove. The menu's Hide is expected to minimise the window, so it shares the second
        // check; "behind" leaves the window visible and has no state to wait for.
        if (how == "closed" || how == "last tab")
            QTRY_VERIFY(!window->isVisible());
        else if (how != "behind")
            QTRY_VERIFY(window->isMinimized());
        m_delegate->applicationShouldHandleReopen();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        // Visibility can be checked at once, but activation may come later through the event loop.
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }

    // A menu key that no responder answers goes on to the focused widget: Ctrl+A selects
    // in a list that is no pane.
    void unansweredMenuKeyReachesTheWidget()
    {
        EscapableWindow aux;
        auto *list = new QListWidget(&aux);
        list->addItems({"a", "b", "c"});
        // In the list's default single selection, Ctrl+A could not select three rows.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        (new QVBoxLayout(&aux))->addWidget(list);
        QVERIFY(activate(&aux, list));
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list->selectedItems().size(), 3);
    }

    // The developer walk, run as the real program on the offscreen platform.
    void layoutWalk_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("previewAtStart");
        QTest::newRow("plain") << QStringList{"--ui-test"} << false;
        QTest::newRow("with preview") << QStringList{"--ui-test", "--show-preview"} << true;
    }
    void layoutWalk()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, previewAtStart);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TX_BINARY), arguments);
        // Gives the walk up to a minute; the result is also false if the program could not be
        // started.
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QList<QMap<QString, QString>> steps;
        QStringList names;
        // Picks out the walk's own lines and skips other output. In "UITEST inicio: left=500
        // right=400" the prefix takes 7 characters and the colon is at 13, so the name is the 6
        // characters from 7 and the fields start at 15. Each pair is cut at its first "=", giving
        // left 500 and right 400.
        for (const QByteArray &raw : program.readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (!line.startsWith("UITEST "))
                continue;
            const qsizetype colon = line.indexOf(": ");
            names << line.mid(7, colon - 7);
            QMap<QString, QString> fields;
            for (const QString &pair : line.mid(colon + 2).split(' '))
                fields.insert(pair.section('=', 0, 0), pair.section('=', 1));
            steps << fields;
        }
        QCOMPARE(names, (QStringList{"inicio", "ocultar-barras", "mostrar-barras", "abrir-ojo",
                                     "cerrar-ojo", "panel-unico", "dos-paneles",
                                     "unico-y-sin-barras", "ojo-en-unico", "restaurar-todo"}));
        auto at = [&](int step, const char *field) { return steps.at(step).value(field); };
        // An absent or non-numeric field reads as 0, so it cannot pass for a positive width or for
        // the -1 of a hidden sidebar.
        auto number = [&](int step, const char *field) { return at(step, field).toInt(); };
        const QString startPreview = previewAtStart ? "true" : "false";
        // The preview step toggles: started with --show-preview, the program has it on at step 0
        // and off at step 3.
        const QString openedPreview = previewAtStart ? "false" : "true";

        // Launch state, and back to it at the end.
        for (int s : {0, 9}) {
            QCOMPARE(at(s, "sidebars"), QString("true"));
            QCOMPARE(at(s, "single"), QString("false"));
            QCOMPARE(at(s, "preview"), startPreview);
            QVERIFY(number(s, "lsb") > 0 && number(s, "rsb") > 0);
            QCOMPARE(number(s, "inner"), 2);
        }
        QVERIFY(number(0, "left") > 0 && number(0, "right") > 0);
        // Sidebars hidden: both out of the layout, one view left in the outer split, and
        // the panes grow into the space.
        QCOMPARE(at(1, "sidebars"), QString("false"));
        QCOMPARE(number(1, "lsb"), -1);
        QCOMPARE(number(1, "rsb"), -1);
        QCOMPARE(number(1, "outer"), 1);
        // Compares the sum of both widths, so it does not matter how the freed space is shared
        // between the panes.
        QVERIFY(number(1, "left") + number(1, "right") > number(0, "left") + number(0, "right"));
        QCOMPARE(at(2, "sidebars"), QString("true"));
        QCOMPARE(at(3, "preview"), openedPreview);
        QCOMPARE(at(4, "preview"), startPreview);
        // One pane: single, one view in the inner split, the remaining pane wider.
        QCOMPARE(at(5, "single"), QString("true"));
        QCOMPARE(number(5, "inner"), 1);
        // Taking the larger width finds the remaining pane without knowing which side it is on.
        QVERIFY(std::max(number(5, "left"), number(5, "right")) > number(4, "left"));
        QCOMPARE(at(6, "single"), QString("false"));
        QCOMPARE(number(6, "inner"), 2);
        QCOMPARE(at(7, "single"), QString("true"));
        QCOMPARE(at(7, "sidebars"), QString("false"));
        // Toggling the preview with one pane showing must not bring the second pane back.
        QCOMPARE(at(8, "preview"), openedPreview);
        QCOMPARE(at(8, "single"), QString("true"));
    }
};

TX_TEST_MAIN(AppDelegateTest)
#include "tst_appdelegate.moc"
