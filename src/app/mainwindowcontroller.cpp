/*
 * Wraps a dual-pane view in a main window with a toolbar whose buttons and filter field pass their
 * input on to that view. Toolbar clicks arrive as signals and named commands arrive through
 * performAction(); both end in the same small methods. The constructor builds the toolbar before
 * it sizes the window, because the height depends on the toolbar's size hint. m_placed carries the
 * result of restoring the frame over to the first showWindow(), which centres the window if
 * nothing was restored. The keyboard moves between the filter field and the active pane in
 * performFind(), eventFilter() and showWindow().
 */
#include "app/mainwindowcontroller.h"

#include "app/dualpaneviewcontroller.h"
#include "app/toolbaricons.h"
#include "model/l10n.h"
#include "pane/filepaneviewcontroller.h"
#include "widgets/windowframe.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

namespace {
// performAction() and validateAction() compare against the same four names, so a command added
// here needs a branch in both: one without the other is either reported as valid and then refused,
// or handled without being reported as valid.
const char *const performFindAction = "performFind:";
const char *const toggleSidebarsClickedAction = "toggleSidebarsClicked:";
const char *const toggleSinglePaneClickedAction = "toggleSinglePaneClicked:";
const char *const togglePreviewClickedAction = "togglePreviewClicked:";

// Gives "windowFrame.TalvorandixMainWindow". Changing either part looks under another key and no
// longer finds a frame saved before.
QString frameKey()
{
    return QStringLiteral("windowFrame.") + QLatin1String(MainWindowController::frameAutosaveName);
}
} // namespace

MainWindowController::MainWindowController()
    : m_dualPane(new DualPaneViewController), m_window(new QMainWindow)
{
    m_window->setWindowTitle(QStringLiteral("Talvorandix"));
    m_window->setMinimumSize(700, 400);
    // A closed window must stay alive, since showWindow() and the toggles go on using m_window and
    // m_dualPane; the destructor deletes it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The window takes ownership of the dual pane here, so it is not deleted separately.
    m_window->setCentralWidget(m_dualPane);
    m_dualPane->loadView();
    buildToolbar();

    // The toolbar's height is added so that 720 is left for the panes: a hint of 40 gives a window
    // 760 high. This comes before restore(), so that a saved frame has the last word.
    m_window->resize(1240, 720 + m_toolbar->sizeHint().height());
    m_frame = new WindowFrame(m_window, frameKey(), this);
    m_placed = m_frame->restore();
    CommandResponder::registerForWindow(m_window, this);
}

MainWindowController::~MainWindowController()
{
    // The window has no parent to delete it; the toolbar and the central widget go with it as its
    // children.
    delete m_window;
}

void MainWindowController::buildToolbar()
{
    m_toolbar = new QToolBar;
    m_toolbar->setObjectName(QLatin1String(toolbarIdentifier));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->toggleViewAction()->setEnabled(false); // no customisation
    // A QMainWindow offers a right-click menu that can hide its toolbars. PreventContextMenu
    // swallows the click on the toolbar itself, and NoContextMenu keeps the window from showing
    // that menu elsewhere.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_window->setContextMenuPolicy(Qt::NoContextMenu);

    // The identifier becomes the action's object name, which is what toolbarAction() searches for.
    // The slots take no argument, so the checked flag that triggered() carries is dropped.
    auto add = [this](const char *id, const QIcon &icon, const QString &label, const QString &tip,
                      void (MainWindowController::*slot)()) {
        QAction *action = m_toolbar->addAction(icon, label);
        action->setObjectName(QLatin1String(id));
        action->setToolTip(tip);
        action->setCheckable(false);
        connect(action, &QAction::triggered, this, slot);
    };
    add(sidebarsItem, ToolbarIcons::sidebars(),
        L10n::tr(QStringLiteral("Barras laterales"), QStringLiteral("Sidebars")),
        L10n::tr(QStringLiteral("Mostrar/ocultar barras laterales (Ctrl+Alt+S)"),
                 QStringLiteral("Show/hide sidebars (Ctrl+Alt+S)")),
        &MainWindowController::toggleSidebarsClicked);
    add(singlePaneItem, ToolbarIcons::singlePane(),
        L10n::tr(QStringLiteral("Panel único"), QStringLiteral("Single Pane")),
        L10n::tr(QStringLiteral("Alternar entre uno y dos paneles (Ctrl+Alt+U)"),
                 QStringLiteral("Toggle between one and two panes (Ctrl+Alt+U)")),
        &MainWindowController::toggleSinglePaneClicked);
    add(previewItem, ToolbarIcons::preview(),
        L10n::tr(QStringLiteral("Previsualización"), QStringLiteral("Preview")),
        L10n::tr(QStringLiteral("Mostrar/ocultar previsualización (Ctrl+Shift+P)"),
                 QStringLiteral("Show/hide preview (Ctrl+Shift+P)")),
        &MainWindowController::togglePreviewClicked);

    // An empty widget that takes all the spare width, which pushes the search field to the far end
    // of the toolbar.
    auto *space = new QWidget;
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space);

    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QLatin1String(searchItem));
    m_searchField->setPlaceholderText(
        L10n::tr(QStringLiteral("Filtrar"), QStringLiteral("Filter")));
    m_searchField->setToolTip(
        L10n::tr(QStringLiteral("Filtrar la carpeta del panel activo (Ctrl+F)"),
                 QStringLiteral("Filter the active pane folder (Ctrl+F)")));
    m_searchField->setAccessibleName(L10n::tr(QStringLiteral("Buscar"), QStringLiteral("Find")));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(220);
    // textChanged also fires when the text is cleared by code or by the clear button, so both of
    // these reset the pane's filter without further calls.
    connect(m_searchField, &QLineEdit::textChanged, this, &MainWindowController::searchChanged);
    m_searchField->installEventFilter(this);
    // A widget in a toolbar is wrapped in an action of its own; naming that action lets
    // toolbarAction() find the search item like the buttons.
    QAction *searchAction = m_toolbar->addWidget(m_searchField);
    searchAction->setObjectName(QLatin1String(searchItem));
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
}

// Returns null when no action has the identifier.
QAction *MainWindowController::toolbarAction(const char *identifier) const
{
    for (QAction *action : m_toolbar->actions()) {
        if (action->objectName() == QLatin1String(identifier))
            return action;
    }
    return nullptr;
}

void MainWindowController::showWindow()
{
    if (!m_placed) {
        // Centred with a 1240 × 720 content area below the menu bar and the toolbar, which
        // are in place by the first show; a frame saved by an earlier run wins instead.
        m_placed = true;
        // Unlike the constructor, this also counts a menu bar set since then: a toolbar of 40 and
        // a menu of 24 give a height of 784.
        int chrome = m_toolbar->sizeHint().height();
        if (QWidget *menu = m_window->menuWidget())
            chrome += menu->sizeHint().height();
        m_window->resize(1240, 720 + chrome);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), m_window->size());
            // The available area leaves out panels and docks. For an area of 1920 × 1040 at the
            // origin, a window of 1240 × 784 lands at (340, 128).
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    // Named before the window is mapped, the pane's view is where the window opens with the
    // keyboard: a window that names nothing opens with it in its first text field, here the
    // search field.
    if (!m_window->isVisible())
        m_dualPane->focusActivePane();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The keyboard goes to the active pane's view once the window is on screen.
    QTimer::singleShot(0, this, [guard = QPointer<MainWindowController>(this)] {
        // This runs on a later turn of the event loop, when the window may already have been
        // hidden again.
        if (guard && guard->m_window->isVisible())
            guard->m_dualPane->focusActivePane();
    });
}

void MainWindowController::toggleSidebarsClicked()
{
    // The state is flipped first, so that the rebuild works from the new one.
    m_dualPane->setSidebarVisible(!m_dualPane->isSidebarVisible());
    m_dualPane->rebuildLayout();
}

void MainWindowController::toggleSinglePaneClicked()
{
    m_dualPane->toggleSinglePane();
}

void MainWindowController::togglePreviewClicked()
{
    m_dualPane->togglePreview();
}

void MainWindowController::searchChanged(const QString &text)
{
    // The active pane is looked up at each change, so the text goes to the pane that is active
    // now; a filter set earlier on the other pane is left as it is.
    m_dualPane->activePane()->setFilterText(text);
}

void MainWindowController::performFind()
{
    // Selecting the old text lets the next key typed replace it.
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_searchField->selectAll();
}

// Names are compared whole, colon included: "performFind" without it returns false, like any other
// unknown name.
bool MainWindowController::performAction(const QString &action)
{
    if (action == QLatin1String(performFindAction))
        performFind();
    else if (action == QLatin1String(toggleSidebarsClickedAction))
        toggleSidebarsClicked();
    else if (action == QLatin1String(toggleSinglePaneClickedAction))
        toggleSinglePaneClicked();
    else if (action == QLatin1String(togglePreviewClickedAction))
        togglePreviewClicked();
    else
        return false;
    return true;
}

// The four commands are valid whatever the panes show, and nullopt means that the name is not
// known here. The checked output is never written.
std::optional<bool> MainWindowController::validateAction(const QString &action, bool *)
{
    if (action == QLatin1String(performFindAction)
        || action == QLatin1String(toggleSidebarsClickedAction)
        || action == QLatin1String(toggleSinglePaneClickedAction)
        || action == QLatin1String(togglePreviewClickedAction))
        return true;
    return std::nullopt;
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true below keeps the key from the line edit; keys that are not listed go on to it
    // as usual.
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        // The filter hands the keyboard to the listing it filters: Esc also clears it.
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Escape:
            // Clearing a field that holds text emits textChanged, so searchChanged() empties the
            // pane's filter before the pane gets the keyboard. The keys below leave the text, and
            // with it the filter, in place.
            m_searchField->clear();
            m_dualPane->focusActivePane();
            return true;
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_dualPane->focusActivePane();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
