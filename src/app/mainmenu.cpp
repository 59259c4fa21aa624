/*
 * Builds the menus from a static bilingual table and ties each row to the command router by its
 * action name. The constructor turns rows into actions that carry the name as a property, and
 * triggering one passes that name to the router. Menu bars and windows share these same action
 * objects, so a change to one, such as disabling it, shows everywhere. Opening a menu validates
 * its items and closing it enables them again; the last menu also gets a window list, rebuilt at
 * each opening.
 */
#include "app/mainmenu.h"

#include "app/commandrouter.h"
#include "model/l10n.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace {

// The labels are decoded as UTF-8 because they hold accents and ellipses. Without a key the row
// gets an empty sequence, which means no shortcut.
MainMenu::Entry item(const char *es, const char *en, const char *action, QKeySequence key = {})
{
    return {QString::fromUtf8(es), QString::fromUtf8(en), QLatin1String(action), key, {}};
}
MainMenu::Entry item(const char *es, const char *en, const char *action, QKeySequence key,
                     QKeySequence alternateKey)
{
    return {QString::fromUtf8(es), QString::fromUtf8(en), QLatin1String(action), key, alternateKey};
}
// An empty entry: the constructor knows a separator by its empty action, so a row given labels but
// no action would lose its text and become a line.
MainMenu::Entry separator()
{
    return {};
}

// Short forms for the table below; joined to a key with | they convert to the QKeySequence that
// item() takes.
constexpr auto Ctrl = Qt::CTRL;
constexpr auto Shift = Qt::SHIFT;
constexpr auto Alt = Qt::ALT;

} // namespace

// Two rules hold for the table. The last menu is the one that receives the window list, so a menu
// added after Window would take that over. And each key belongs to one row only: all the actions
// are attached to the same windows, where Qt treats a key shared by two enabled actions as
// ambiguous and triggers neither.
const QList<MainMenu::Menu> &MainMenu::layout()
{
    // Command is Ctrl and Option is Alt; the Trash follows the Linux convention (Delete,
    // Shift+Delete for deleting at once).
    static const QList<Menu> menus{
        {QStringLiteral("Talvorandix"),
         QStringLiteral("Talvorandix"),
         {item("Acerca de Talvorandix", "About Talvorandix", "orderFrontStandardAboutPanel:"),
          item("Buscar actualizaciones…", "Check for Updates…", "checkForUpdates:"), separator(),
          item("Ajustes…", "Settings…", "showPreferences:", Ctrl | Qt::Key_Comma), separator(),
          // Ctrl+H shows hidden files in Linux file managers, so Hide has no key.
          item("Ocultar Talvorandix", "Hide Talvorandix", "hide:"), separator(),
          item("Salir de Talvorandix", "Quit Talvorandix", "terminate:", Ctrl | Qt::Key_Q)}},
        {QStringLiteral("Archivo"),
         QStringLiteral("File"),
         {item("Abrir", "Open", "openSelection:", Ctrl | Qt::Key_O),
          item("Nueva pestaña", "New Tab", "newTab:", Ctrl | Qt::Key_T),
          item("Nueva carpeta", "New Folder", "newFolder:", Ctrl | Shift | Qt::Key_N), separator(),
          item("Renombrar", "Rename", "rename:", Qt::Key_F2),
          item("Duplicar", "Duplicate", "duplicate:", Ctrl | Qt::Key_D),
          item("Comprimir", "Compress", "compressSelection:"),
          item("Crear alias", "Make Alias", "makeAlias:"),
          item("Obtener información", "Get Info", "getInfo:", Ctrl | Qt::Key_I),
          item("Mostrar en el gestor de archivos", "Show in File Manager", "revealInFinder:"),
          separator(),
          item("Trasladar a la papelera", "Move to Trash", "moveToTrash:", Qt::Key_Delete),
          item("Eliminar inmediatamente…", "Delete Immediately…",
               "deleteImmediately:", Shift | Qt::Key_Delete),
          separator(), item("Cerrar pestaña", "Close Tab", "closeTab:", Ctrl | Qt::Key_W),
          item("Cerrar ventana", "Close Window", "performClose:", Ctrl | Shift | Qt::Key_W)}},
        {QStringLiteral("Edición"),
         QStringLiteral("Edit"),
         {item("Deshacer", "Undo", "undo:", Ctrl | Qt::Key_Z),
          item("Rehacer", "Redo", "redo:", Ctrl | Shift | Qt::Key_Z), separator(),
          item("Cortar", "Cut", "cut:", Ctrl | Qt::Key_X),
          item("Copiar", "Copy", "copy:", Ctrl | Qt::Key_C),
          item("Pegar", "Paste", "paste:", Ctrl | Qt::Key_V),
          item("Seleccionar todo", "Select All", "selectAll:", Ctrl | Qt::Key_A),
          item("Copiar ruta", "Copy Path", "copyPath:", Ctrl | Alt | Qt::Key_C)}},
        {QString::fromUtf8("Visualización"),
         QStringLiteral("View"),
         {item("como Lista", "as List", "viewAsList:", Ctrl | Qt::Key_1),
          item("como Iconos", "as Icons", "viewAsIcons:", Ctrl | Qt::Key_2),
          item("como Columnas", "as Columns", "viewAsColumns:", Ctrl | Qt::Key_3), separator(),
          item("Previsualización", "Preview", "togglePreview:", Ctrl | Shift | Qt::Key_P),
          item("Buscar", "Find", "performFind:", Ctrl | Qt::Key_F),
          item("Panel único", "Single Pane", "toggleSinglePane:", Ctrl | Alt | Qt::Key_U),
          item("Mostrar/ocultar botonera de comandos", "Show/Hide Command Bar",
               "toggleCommandBar:", Ctrl | Alt | Qt::Key_B),
          item("Mostrar/ocultar barra lateral", "Show/Hide Sidebar",
               "toggleSidebar:", Ctrl | Alt | Qt::Key_S),
          item("Vista plana (árbol aplanado)", "Flat View (flattened tree)",
               "toggleFlatView:", Ctrl | Alt | Qt::Key_F),
          separator(),
          item("Mostrar archivos ocultos", "Show Hidden Files",
               "toggleHiddenFiles:", Ctrl | Qt::Key_H, Ctrl | Shift | Qt::Key_Period),
          separator(),
          item("Mostrar pestaña siguiente", "Show Next Tab",
               "nextTab:", Ctrl | Shift | Qt::Key_BracketRight),
          item("Mostrar pestaña anterior", "Show Previous Tab",
               "previousTab:", Ctrl | Shift | Qt::Key_BracketLeft)}},
        {QStringLiteral("Ir"),
         QStringLiteral("Go"),
         {item("Atrás", "Back", "goBack:", Ctrl | Qt::Key_BracketLeft),
          item("Adelante", "Forward", "goForward:", Ctrl | Qt::Key_BracketRight), separator(),
          item("Carpeta superior", "Enclosing Folder", "goUp:", Ctrl | Qt::Key_Up),
          item("Inicio", "Home", "goHome:", Ctrl | Shift | Qt::Key_H), separator(),
          item("Conectar al servidor…", "Connect to Server…", "connectToServer:", Ctrl | Qt::Key_K),
          item("Conectar por SFTP…", "Connect via SFTP…", "connectSFTP:", Ctrl | Alt | Qt::Key_K)}},
        {QStringLiteral("Herramientas"),
         QStringLiteral("Tools"),
         {item("Comparar paneles…", "Compare Panes…", "comparePanes:", Ctrl | Shift | Qt::Key_K),
          item("Renombrar por lotes…", "Batch Rename…", "batchRename:", Ctrl | Shift | Qt::Key_R),
          separator(),
          item("Seleccionar por patrón…", "Select by Pattern…",
               "selectByPattern:", Ctrl | Alt | Qt::Key_A),
          item("Invertir selección", "Invert Selection",
               "invertSelection:", Ctrl | Shift | Qt::Key_I),
          separator(), item("Abrir Terminal aquí", "Open Terminal Here", "openTerminalHere:"),
          item("Editar botonera de comandos…", "Edit Command Bar…", "showCommandEditor:"),
          item("Acciones por tipo de archivo…", "File Type Actions…", "showFileTypeActions:"),
          separator(),
          item("Visor interno (texto/hex)", "Built-in Viewer (text/hex)",
               "internalView:", Qt::Key_F3)}},
        {QStringLiteral("Ventana"),
         QStringLiteral("Window"),
         {item("Minimizar", "Minimize", "performMiniaturize:", Ctrl | Qt::Key_M), separator(),
          item("Cola de copias", "Copy Queue", "showTransferQueue:"),
          item("Mostrar/ocultar Visor", "Show/Hide Visor", "toggleVisor:", Alt | Qt::Key_Space)}},
    };
    return menus;
}

// The router is kept by reference and must outlive this object. The language is read once, so a
// later change shows only in a newly built MainMenu.
MainMenu::MainMenu(const CommandRouter &router, QObject *parent) : QObject(parent), m_router(router)
{
    const bool spanish = L10n::isSpanish();
    for (const Menu &layoutMenu : layout()) {
        // Created without a parent widget, since several menu bars share it; m_owned keeps it
        // alive.
        auto menu = std::make_unique<QMenu>(spanish ? layoutMenu.spanish : layoutMenu.english);
        for (const Entry &entry : layoutMenu.entries) {
            if (entry.action.isEmpty()) {
                menu->addSeparator();
                continue;
            }
            QAction *a = menu->addAction(spanish ? entry.spanish : entry.english);
            // actions() and action() recognise command rows by this property; separators and the
            // window rows do not have it.
            a->setProperty(CommandRouter::actionProperty, entry.action);
            // The first key of a list is the primary one, which the menu displays: for hidden
            // files that is Ctrl+H, while Ctrl+Shift+Period works beside it.
            if (entry.alternateKey.isEmpty())
                a->setShortcut(entry.key);
            else
                a->setShortcuts({entry.key, entry.alternateKey});
            const QString name = entry.action;
            connect(a, &QAction::triggered, this, [this, name] { m_router.perform(name); });
        }
        // Taken before the move at the end of the loop empties the unique_ptr. The lambdas and
        // m_menus hold this plain pointer, which is valid as long as m_owned is.
        QMenu *raw = menu.get();
        connect(raw, &QMenu::aboutToShow, this, [this, raw] {
            // Validation comes before the window list is rebuilt, so the fresh window rows are not
            // put through the router.
            m_router.validateMenu(raw);
            // Looked up when the menu opens, not when this is connected: at that point in the loop
            // the last menu does not exist yet.
            if (raw == m_menus.constLast())
                listWindows(raw);
        });
        // Shortcuts of items disabled while the menu was open must work again afterwards,
        // in whichever window is then active.
        connect(raw, &QMenu::aboutToHide, this, [raw] {
            // Enables all rows without remembering their state, because the next opening validates
            // them afresh. A disabled action would ignore its shortcut.
            for (QAction *a : raw->actions())
                a->setEnabled(true);
        });
        m_menus << raw;
        m_owned.push_back(std::move(menu));
    }
}

// Defined here, where QMenu is complete; the header only declares it.
MainMenu::~MainMenu() = default;

QList<QAction *> MainMenu::actions() const
{
    QList<QAction *> all;
    for (QMenu *menu : m_menus) {
        for (QAction *a : menu->actions()) {
            // Keeps the rows in bar order and leaves out separators and listed windows, so those
            // are never attached to a window as shortcuts.
            if (!a->property(CommandRouter::actionProperty).toString().isEmpty())
                all << a;
        }
    }
    return all;
}

// Returns the first row with that name, or null when there is none.
QAction *MainMenu::action(const QString &actionName) const
{
    for (QAction *a : actions()) {
        if (a->property(CommandRouter::actionProperty).toString() == actionName)
            return a;
    }
    return nullptr;
}

QMenuBar *MainMenu::createMenuBar(QWidget *parent) const
{
    auto *bar = new QMenuBar(parent);
    // addMenu() does not take ownership, so deleting one window's bar leaves the menus intact for
    // the others.
    for (QMenu *menu : m_menus)
        bar->addMenu(menu);
    return bar;
}

void MainMenu::attachShortcuts(QWidget *window) const
{
    for (QAction *a : actions()) {
        // Skips what an earlier call attached. An action's shortcut works by default within the
        // window of any widget that holds it, which is why adding it to the window is enough.
        if (!window->actions().contains(a))
            window->addAction(a);
    }
}

// The Window menu also lists the visible windows, the active one checked.
void MainMenu::listWindows(QMenu *windowMenu)
{
    // Clears the rows of the previous opening, their separator included. removeAction() only
    // detaches an action, so without the deletion they would pile up as children of the menu.
    for (QAction *a : std::as_const(m_windowItems)) {
        windowMenu->removeAction(a);
        a->deleteLater();
    }
    m_windowItems.clear();
    const QWidgetList windows = QApplication::topLevelWidgets();
    bool first = true;
    for (QWidget *w : windows) {
        // Open menus, tooltips and other popups are top-level widgets too; the title and type
        // tests keep them out of the list.
        if (!w->isVisible() || w->windowTitle().isEmpty() || qobject_cast<QMenu *>(w))
            continue;
        // The separator comes with the first window found, so an empty list leaves no stray line
        // at the end of the menu. It is recorded with the rows to be removed with them.
        if (first) {
            m_windowItems << windowMenu->addSeparator();
            first = false;
        }
        QAction *a = windowMenu->addAction(w->windowTitle());
        a->setCheckable(true);
        // activeWindow() is null while no window of the application is active; then no row is
        // checked.
        a->setChecked(w == QApplication::activeWindow());
        // The window can be deleted between the opening of the menu and the click; the guarded
        // pointer then reads null and the click does nothing.
        QPointer<QWidget> target(w);
        connect(a, &QAction::triggered, this, [target] {
            if (!target)
                return;
            // In this order a minimized window is first restored, then put above the others and
            // given the focus.
            target->showNormal();
            target->raise();
            target->activateWindow();
        });
        m_windowItems << a;
    }
}
