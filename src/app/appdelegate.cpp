#include "app/appdelegate.h"

#include "app/alertpresenter.h"
#include "app/apppreferenceshost.h"
#include "app/connecttoserver.h"
#include "app/dualpaneviewcontroller.h"
#include "app/favoritesstore.h"
#include "app/hotkeymanager.h"
#include "app/layoutwalk.h"
#include "app/mainmenu.h"
#include "app/mainwindowcontroller.h"
#include "app/reopenchannel.h"
#include "app/settingsproblemhost.h"
#include "app/sidebarviewcontroller.h"
#include "app/trayicon.h"
#include "app/visorwindowcontroller.h"
#include "commands/commandbarview.h"
#include "commands/commandeditorwindowcontroller.h"
#include "commands/filetypeactionswindowcontroller.h"
#include "commands/preferenceswindowcontroller.h"
#include "model/directorymodel.h"
#include "model/l10n.h"
#include "pane/fileicons.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneclipboardactions.h"
#include "platform/alert.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "platform/processend.h"
#include "platform/servermounter.h"
#include "platform/terminalinput.h"
#include "platform/userdefaults.h"
#include "sftp/sftpbrowserwindowcontroller.h"
#include "sftp/sftpquit.h"
#include "sftp/sftpsmoke.h"
#include "transfers/batchrenamewindowcontroller.h"
#include "transfers/comparewindowcontroller.h"
#include "transfers/transferdemo.h"
#include "transfers/transferqueuewindowcontroller.h"
#include "widgets/popupescape.h"
#include "widgets/windowbehaviour.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

AppDelegate *&sharedDelegate()
{
    static AppDelegate *delegate = nullptr;
    return delegate;
}

// A text object being edited keeps Esc (it ends the edit); read-only text does not.
bool isEditingText(const QWidget *focus)
{
    if (auto *line = qobject_cast<const QLineEdit *>(focus))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(focus))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(focus))
        return !plain->isReadOnly();
    if (auto *combo = qobject_cast<const QComboBox *>(focus))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox *>(focus) != nullptr;
}

// Windows whose shortcuts the menu's items should reach: ordinary top-level windows, not
// menus, tool tips or modal dialogs.
bool takesMenuShortcuts(const QWidget *w)
{
    if (!w->isWindow() || qobject_cast<const QDialog *>(w))
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Tool;
}

// Downloads of an SFTP browser go to the active pane's folder (the key window's dual pane,
// else the main window's), and to the Downloads folder when there is none.
class PaneDownloadHost : public SFTPBrowserHost
{
public:
    explicit PaneDownloadHost(QPointer<AppDelegate> app) : m_app(std::move(app)) {}

    QString downloadFolder() override
    {
        if (m_app) {
            if (DualPaneViewController *container = m_app->activeDualPane()) {
                if (FilePaneViewController *pane = container->activePane()) {
                    const QString folder = PathCodec::fromUrl(pane->directoryURL());
                    if (!folder.isEmpty())
                        return folder;
                }
            }
        }
        return SFTPBrowserHost::downloadFolder();
    }

private:
    QPointer<AppDelegate> m_app;
};

} // namespace

AppDelegate::AppDelegate(DeveloperOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_router(this)
{
    sharedDelegate() = this;
    m_connectToServer = new ConnectToServer(
        ServerMounter::shared(), &m_mountDialogs,
        [this](const QUrl &folder) {
            if (DualPaneViewController *container = activeDualPane()) {
                if (FilePaneViewController *pane = container->activePane())
                    pane->navigate(folder);
            }
        },
        this);
}

SFTPBrowserWindowController *AppDelegate::connectSFTP()
{
    auto controller = std::make_unique<SFTPBrowserWindowController>(
        std::make_unique<PaneDownloadHost>(QPointer<AppDelegate>(this)));
    SFTPBrowserWindowController *browser = controller.get();
    retainToolWindow(std::move(controller), browser->window());
    browser->showWindow(mainWindow());
    return browser;
}

AppDelegate::~AppDelegate()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (sharedDelegate() == this)
        sharedDelegate() = nullptr;
    HotKeyManager::shared().onHotKey = nullptr;
}

AppDelegate *AppDelegate::shared()
{
    return sharedDelegate();
}

int AppDelegate::runApplication(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A password the options need is read now, echo off on a terminal, before a window
    // or an event loop exists.
    const DeveloperOptions options = DeveloperOptions::parse(arguments, [] {
        return TerminalInput::readSecretLine(stdin);
    });

    int status = 0;
    {
        QApplication app(argc, argv);
        status = runInApplication(app, options);
    }
    // The application object is gone, and with it what waited for walks, programs and
    // settings; what a medium still holds past the end's deadline ends with the process.
    ProcessEnd::finish(status);
    return status;
}

int AppDelegate::runInApplication(QApplication &app, const DeveloperOptions &options)
{
    QApplication::setApplicationName(QStringLiteral("Talvorandix"));
    QApplication::setApplicationVersion(QStringLiteral(TX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("talvorandix"));
    QApplication::setQuitOnLastWindowClosed(false);

    // A developer launch always runs on its own; an ordinary one hands over to the
    // instance already running, even a busy one, and never becomes a second instance.
    const QString channelName = ReopenChannel::defaultName();
    ReopenChannel channel;
    if (!options.any() && !channel.claim(channelName)) {
        if (!ReopenChannel::askRunningInstance(channelName, 10000))
            std::fprintf(stderr, "%s\n",
                         qPrintable(L10n::tr(
                             QStringLiteral("Talvorandix ya está abierto, pero no respondió."),
                             QStringLiteral(
                                 "Talvorandix is already running but did not answer."))));
        return 0;
    }
    // The end begins as the event loop ends, before anything waits: from then on this is
    // no longer the user's instance (a launch made now starts anew), and every wait for
    // work under way ends at one deadline.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &channel, [&channel] {
        channel.release();
        ProcessEnd::begin();
    });

    L10n::installQtTranslations();
    FileIcons::installFallbackTheme();
    // Dialogs in front, the keyboard back after them and Esc in pop-ups, for every window.
    WindowBehaviour::install();
    // Alerts show as dialogs until the delegate and its windows are gone.
    const MessageBoxAlerts alerts;
    // A damaged settings file met at start is told once the main window stands; a write
    // that fails later is told when it happens.
    // A file a command-line tool moved aside earlier is told now too.
    UserDefaults::standard().setHost(std::make_unique<SettingsProblemHost>());
    // The pane's Add to Favorites reaches the store through this; it sits below the app.
    PaneFavorites::setAppender([](const QUrl &folder) {
        FavoritesStore::insert(folder, int(FavoritesStore::urls().size()));
    });
    // A quit waits for an upload's commit that is out, and cuts every other SSH call.
    SFTPQuit::install();
    int status = 0;
    {
        AppDelegate delegate(options);
        if (!options.any())
            channel.listen(channelName, [&delegate] { delegate.applicationShouldHandleReopen(); });
        delegate.applicationDidFinishLaunching();
        status = app.exec();
    }
    // With its windows gone, the SSH threads end: what they were doing (a download's
    // temporary file) is cleaned up, unless a medium holds them past the end's deadline.
    SFTPQuit::endThreads();
    return status;
}

void AppDelegate::applicationDidFinishLaunching()
{
    installMainMenu();
    showMainWindow();
    installTrayIcon();
    installEscapeMonitor();
    startFavoritesSync();
    registerHotKey();
    actOnDeveloperOptions();
}

void AppDelegate::showPreferences()
{
    if (!m_preferences)
        m_preferences = std::make_unique<PreferencesWindowController>(
            std::make_unique<AppPreferencesHost>(m_router));
    m_preferences->showWindow();
}

void AppDelegate::installMainMenu()
{
    if (!m_menu)
        m_menu = new MainMenu(m_router, this);
}

void AppDelegate::showMainWindow()
{
    m_mainWindowController = std::make_unique<MainWindowController>();
    QMainWindow *window = m_mainWindowController->window();
    CommandResponder::registerForWindow(window, m_mainWindowController.get());
    if (m_menu) {
        window->setMenuBar(m_menu->createMenuBar(window));
        m_menu->attachShortcuts(window);
    }
    m_mainWindowController->showWindow();
    window->raise();
    window->activateWindow();
}

void AppDelegate::installTrayIcon()
{
    // With the main window closed the tray is the way back that needs no second launch.
    if (!m_trayIcon)
        m_trayIcon = new TrayIcon([this] { bringMainWindowForward(); }, this);
}

void AppDelegate::installEscapeMonitor()
{
    qApp->installEventFilter(this);
}

void AppDelegate::startFavoritesSync()
{
    FavoritesStore::startFinderAutoSync();
}

void AppDelegate::registerHotKey()
{
    QPointer<AppDelegate> self(this);
    HotKeyManager::shared().onHotKey = [self] {
        if (self)
            self->toggleVisor();
    };
    const Status status = HotKeyManager::shared().applyCurrentSetting();
    if (!status)
        std::fprintf(stderr, "%s\n", qPrintable(status.error()));
}

void AppDelegate::actOnDeveloperOptions()
{
    if (m_options.sftpSmoke) {
        const DeveloperOptions::SftpSmoke &o = *m_options.sftpSmoke;
        SFTPSmoke::Options smoke{o.hostAndPort, o.user, o.keyMode, o.keyFile, o.password};
        SFTPSmoke::start(smoke, [](int status) {
            // The exchange's connection is simply dropped with the process.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(status);
        });
    }
    if (m_options.uiTest) {
        QPointer<AppDelegate> self(this);
        m_layoutWalk = new LayoutWalk(
            [self]() -> std::optional<LayoutWalk::Subject> {
                if (!self || !self->m_mainWindowController)
                    return std::nullopt;
                QPointer<DualPaneViewController> c = self->m_mainWindowController->dualPane();
                LayoutWalk::Subject subject;
                subject.toggleSidebars = [c] {
                    if (!c)
                        return;
                    c->setSidebarVisible(!c->isSidebarVisible());
                    c->rebuildLayout();
                };
                subject.togglePreview = [c] {
                    if (c)
                        c->togglePreview();
                };
                subject.toggleSinglePane = [c] {
                    if (c)
                        c->toggleSinglePane();
                };
                subject.state = [c] {
                    LayoutWalk::State s;
                    if (!c)
                        return s;
                    auto width = [&c](QWidget *view) {
                        return view && c->isArranged(view) ? view->width() : -1;
                    };
                    s.left = c->leftPane()->width();
                    s.right = c->rightPane()->width();
                    s.leftSidebar = width(c->leftSidebar());
                    s.rightSidebar = width(c->rightSidebar());
                    s.sidebars = c->isSidebarVisible();
                    s.preview = c->isPreviewVisible();
                    s.single = c->isSinglePane();
                    s.outer = c->outerArrangedCount();
                    s.inner = c->innerArrangedCount();
                    return s;
                };
                return subject;
            },
            [] { QCoreApplication::exit(0); }, this);
        m_layoutWalk->start(1500);
    }
    if (m_options.showVisor) {
        QTimer::singleShot(1000, this, [this] { toggleVisor(); });
    }
    if (m_options.showSftp) {
        QTimer::singleShot(1000, this, [this] {
            const DeveloperOptions::ShowSftp &o = *m_options.showSftp;
            SFTPBrowserWindowController *browser = connectSFTP();
            browser->hostField->setText(o.host);
            browser->userField->setText(o.user);
            browser->passField->setText(o.password);
            browser->connectClicked();
        });
    }
    if (m_options.showPreview) {
        QTimer::singleShot(1000, this, [this] {
            if (m_mainWindowController)
                m_mainWindowController->dualPane()->togglePreview();
        });
    }
    if (m_options.demoTransfer)
        QTimer::singleShot(1000, this, [] { TransferDemo::start(); });
}

void AppDelegate::applicationShouldHandleReopen()
{
    // Another launch is the user asking for the program: its main window comes forward in
    // whatever state it was left (closed, minimised, hidden, behind other windows).
    bringMainWindowForward();
}

void AppDelegate::bringMainWindowForward()
{
    QWidget *window = mainWindow();
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    m_mainWindowController->showWindow();
    window->raise();
    window->activateWindow();
}

QWidget *AppDelegate::mainWindow() const
{
    return m_mainWindowController ? m_mainWindowController->window() : nullptr;
}

QWidget *AppDelegate::visorWindow() const
{
    return m_visorController ? m_visorController->window() : nullptr;
}

DualPaneViewController *AppDelegate::activeDualPane() const
{
    const QWidget *key = QApplication::activeWindow();
    if (key && key == visorWindow())
        return m_visorController->dualPane();
    return m_mainWindowController ? m_mainWindowController->dualPane() : nullptr;
}

void AppDelegate::toggleVisor()
{
    if (!m_visorController) {
        m_visorController = std::make_unique<VisorWindowController>();
        CommandResponder::registerForWindow(m_visorController->window(), m_visorController.get());
    }
    if (m_visorController->isShown())
        m_visorController->hide();
    else
        m_visorController->show();
}

void AppDelegate::comparePanes()
{
    DualPaneViewController *container = activeDualPane();
    if (!container)
        return;
    // The left pane is always the left side, whichever pane is active.
    auto controller = std::make_unique<CompareWindowController>(
        container->leftPane()->directoryURL(), container->rightPane()->directoryURL());
    CompareWindowController *shown = controller.get();
    retainToolWindow(std::move(controller), shown->window());
    shown->showWindow();
}

void AppDelegate::batchRename()
{
    DualPaneViewController *container = activeDualPane();
    if (!container)
        return;
    FilePaneViewController *pane = container->activePane();
    QList<FileItem> items = pane->selectedItems();
    if (items.isEmpty())
        items = pane->activeModel()->items().toList();
    if (items.isEmpty())
        return;
    auto controller = std::make_unique<BatchRenameWindowController>(std::move(items));
    BatchRenameWindowController *shown = controller.get();
    retainToolWindow(std::move(controller), shown->window());
    shown->showWindow();
}

void AppDelegate::retainToolWindow(std::shared_ptr<void> controller, QWidget *window)
{
    std::erase_if(m_toolWindows,
                  [](const ToolWindow &t) { return !t.window || !t.window->isVisible(); });
    m_toolWindows.push_back({std::move(controller), window});
}

bool AppDelegate::closesOnEscape(const QWidget *keyWindow, const QWidget *focus,
                                 const QWidget *mainWindow, const QWidget *visorWindow)
{
    if (!keyWindow)
        return false;
    if (keyWindow == mainWindow || keyWindow == visorWindow)
        return false;
    if (isEditingText(focus))
        return false;
    // The floating preview panel answers Esc itself.
    if (QString::fromLatin1(keyWindow->metaObject()->className())
            .contains(QLatin1String("PreviewPanel")))
        return false;
    return true;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && !QApplication::activePopupWidget()
            && !PopupEscape::closedPopup(key)) {
            QWidget *keyWindow = QApplication::activeWindow();
            if (closesOnEscape(keyWindow, QApplication::focusWidget(), mainWindow(),
                               visorWindow())) {
                keyWindow->close();
                return true;
            }
        }
    } else if (event->type() == QEvent::ShortcutOverride && m_menu) {
        // A menu key counts only when some responder answers its item right now, as a
        // menu would show it; otherwise the key goes on to the focused widget (Ctrl+A in a
        // list no pane handles, Delete in a text field).
        const auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction *item : m_menu->actions()) {
            if (item->shortcuts().contains(pressed))
                item->setEnabled(
                    m_router.validate(item->property(CommandRouter::actionProperty).toString())
                        .enabled);
        }
    } else if (event->type() == QEvent::Show && m_menu && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (takesMenuShortcuts(w))
            m_menu->attachShortcuts(w);
    }
    return QObject::eventFilter(watched, event);
}

bool AppDelegate::performAction(const QString &action)
{
    QWidget *key = QApplication::activeWindow();
    if (action == QLatin1String("checkForUpdates:"))
        checkForUpdates();
    else if (action == QLatin1String("toggleVisor:"))
        toggleVisor();
    else if (action == QLatin1String("showTransferQueue:"))
        showTransferQueue();
    else if (action == QLatin1String("comparePanes:"))
        comparePanes();
    else if (action == QLatin1String("batchRename:"))
        batchRename();
    else if (action == QLatin1String("connectToServer:"))
        m_connectToServer->run(key);
    else if (action == QLatin1String("connectSFTP:"))
        connectSFTP();
    else if (action == QLatin1String("orderFrontStandardAboutPanel:"))
        showAbout();
    else if (action == QLatin1String("terminate:"))
        QCoreApplication::quit();
    else if (action == QLatin1String("hide:")) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && takesMenuShortcuts(w))
                w->showMinimized();
        }
    } else if (action == QLatin1String("performClose:") && key)
        key->close();
    else if (action == QLatin1String("performMiniaturize:") && key)
        key->showMinimized();
    else if (action == QLatin1String("showCommandEditor:"))
        CommandEditorWindowController::shared().showWindow();
    else if (action == QLatin1String("toggleCommandBar:"))
        CommandBarView::setBarVisible(!CommandBarView::isBarVisible());
    else if (action == QLatin1String("showFileTypeActions:"))
        FileTypeActionsWindowController::shared().showWindow();
    else if (action == QLatin1String("showPreferences:"))
        showPreferences();
    else
        return false;
    return true;
}

std::optional<bool> AppDelegate::validateAction(const QString &action, bool *checked)
{
    Q_UNUSED(checked);
    if (action == QLatin1String("performClose:") || action == QLatin1String("performMiniaturize:"))
        return QApplication::activeWindow() != nullptr;
    static const QStringList handled{"checkForUpdates:",
                                     "toggleVisor:",
                                     "showTransferQueue:",
                                     "connectToServer:",
                                     "orderFrontStandardAboutPanel:",
                                     "terminate:",
                                     "hide:",
                                     "comparePanes:",
                                     "batchRename:",
                                     "showFileTypeActions:",
                                     "showPreferences:",
                                     "showCommandEditor:",
                                     "toggleCommandBar:",
                                     "connectSFTP:"};
    if (handled.contains(action))
        return true;
    return std::nullopt;
}

void AppDelegate::checkForUpdates()
{
    AlertRequest alert;
    alert.style = AlertRequest::Style::informational;
    alert.message = L10n::tr(QStringLiteral("Actualizaciones"), QStringLiteral("Updates"));
    alert.informativeText =
        L10n::tr(QStringLiteral("Talvorandix se actualiza con el gestor de paquetes del sistema "
                                "(por ejemplo, apt o la aplicación de software de tu escritorio)."),
                 QStringLiteral("Talvorandix is updated through the system's package manager "
                                "(for example apt, or your desktop's software application)."));
    Alerts::show(alert);
}

void AppDelegate::showTransferQueue()
{
    TransferQueueWindowController &queue = TransferQueueWindowController::shared();
    QWidget *from = QApplication::activeWindow();
    queue.showWindow(from && from != queue.window() ? from : mainWindow());
    if (QWidget *w = queue.window())
        w->raise();
    queue.startTimerIfNeeded();
    queue.rebuildRows();
}

void AppDelegate::showAbout()
{
    QMessageBox::about(QApplication::activeWindow(),
                       L10n::tr(QStringLiteral("Acerca de Talvorandix"),
                                QStringLiteral("About Talvorandix")),
                       QStringLiteral("<b>Talvorandix</b> %1<br>%2")
                           .arg(QCoreApplication::applicationVersion(),
                                L10n::tr(QStringLiteral("Gestor de archivos de dos paneles."),
                                         QStringLiteral("A dual-pane file manager."))));
}
