#pragma once

#include "app/commandrouter.h"
#include "app/developeroptions.h"
#include "app/mountquestiondialogs.h"
#include "widgets/commandresponder.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class ConnectToServer;
class QApplication;
class DualPaneViewController;
class LayoutWalk;
class MainMenu;
class MainWindowController;
class PreferencesWindowController;
class TrayIcon;
class VisorWindowController;
class QWidget;
class SFTPBrowserWindowController;

// The root object of the windowed application: runs the launch sequence, keeps the main
// window, the visor and the tool windows, closes auxiliary windows on Esc, answers the
// application-level menu commands as the last link of the command chain, and finds the
// container those commands act on. One per process, made by the windowed start; main
// thread.
class AppDelegate : public QObject, public CommandResponder
{
    Q_OBJECT
public:
    // The windowed start: reads the developer options (and a password they need, before
    // any event loop), hands over to a running instance when there is one, else runs the
    // launch sequence and the event loop. Returns the process's exit status, unless work
    // that a medium holds past the end's deadline makes it end the process at once
    // (ProcessEnd::finish).
    static int runApplication(int argc, char **argv);

    explicit AppDelegate(DeveloperOptions options = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The delegate of this process while it exists.
    static AppDelegate *shared();

    void applicationDidFinishLaunching();
    // A later launch of the program: shows the main window (also when it was closed,
    // hidden or minimised) and brings it forward.
    void applicationShouldHandleReopen();
    void bringMainWindowForward();

    MainWindowController *mainWindowController() const { return m_mainWindowController.get(); }
    VisorWindowController *visorController() const { return m_visorController.get(); }
    // The settings window's, once it has been asked for.
    PreferencesWindowController *preferencesController() const { return m_preferences.get(); }
    MainMenu *mainMenu() const { return m_menu; }
    const CommandRouter &router() const { return m_router; }
    ConnectToServer *connectToServer() const { return m_connectToServer; }

    // The container of the active window when it shows one (main window or visor),
    // else the main window's; none only before the main window exists.
    DualPaneViewController *activeDualPane() const;

    // Creates the visor on first use, then shows or hides it.
    void toggleVisor();

    // Opens a new SFTP browser window, kept with the tool windows.
    SFTPBrowserWindowController *connectSFTP();
    // Opens a comparison of the active container's left and right folders.
    void comparePanes();
    // Opens the batch rename of the active pane's selection, else of its listing.
    void batchRename();

    // Keeps a tool window's controller alive; first lets go of those whose window is gone
    // or hidden.
    void retainToolWindow(std::shared_ptr<void> controller, QWidget *window);
    template <class Controller>
    void retainToolWindow(std::unique_ptr<Controller> controller, QWidget *window)
    {
        retainToolWindow(std::shared_ptr<void>(std::move(controller)), window);
    }
    int retainedToolWindowCount() const { return int(m_toolWindows.size()); }

    // The Esc rule: whether Esc closes keyWindow. The main window, the visor, a text field
    // being edited and the floating preview panel keep their Esc.
    static bool closesOnEscape(const QWidget *keyWindow, const QWidget *focus,
                               const QWidget *mainWindow, const QWidget *visorWindow);

    // CommandResponder: the application-level commands.
    bool performAction(const QString &action) override;
    std::optional<bool> validateAction(const QString &action, bool *checked) override;

protected:
    // The launch steps, in the order applicationDidFinishLaunching runs them.
    virtual void installMainMenu();
    virtual void showMainWindow();
    virtual void installTrayIcon();
    virtual void installEscapeMonitor();
    virtual void startFavoritesSync();
    virtual void registerHotKey();
    virtual void actOnDeveloperOptions();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static int runInApplication(QApplication &app, const DeveloperOptions &options);

    struct ToolWindow {
        std::shared_ptr<void> controller;
        QPointer<QWidget> window;
    };

    QWidget *mainWindow() const;
    QWidget *visorWindow() const;
    void checkForUpdates();
    void showTransferQueue();
    void showAbout();
    // Builds the settings window on first use, then shows it.
    void showPreferences();

    DeveloperOptions m_options;
    CommandRouter m_router;
    MainMenu *m_menu = nullptr;
    std::unique_ptr<MainWindowController> m_mainWindowController;
    std::unique_ptr<VisorWindowController> m_visorController;
    // After the router, which its host reaches.
    std::unique_ptr<PreferencesWindowController> m_preferences;
    std::vector<ToolWindow> m_toolWindows;
    MountQuestionDialogs m_mountDialogs;
    ConnectToServer *m_connectToServer = nullptr;
    LayoutWalk *m_layoutWalk = nullptr;
    TrayIcon *m_trayIcon = nullptr;
};
