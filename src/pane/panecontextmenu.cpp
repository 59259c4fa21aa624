/*
 * Fills one long-lived menu from a fixed table each time it is about to show. A table row becomes
 * a separator, a submenu or an action, and a triggered action sends its name to the pane, so the
 * menu knows nothing of what a command does.
 */
#include "pane/panecontextmenu.h"

#include "model/l10n.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/labelmenu.h"

#include <QMenu>
#include <QPointer>

namespace {

struct Entry {
    const char *spanish;
    const char *english;
    const char *action; // nullptr: a submenu, or a separator when spanish is nullptr too
};

enum class Submenu { none, openWith, label };

// The commands in their groups, the same whatever is selected.
constexpr Entry entries[] = {
    {"Abrir", "Open", "openSelection:"},
    {"Abrir con", "Open With", nullptr},
    {"Visor interno (texto/hex)", "Built-in Viewer (text/hex)", "internalView:"},
    {"Obtener información", "Get Info", "getInfo:"},
    {"Mostrar en el gestor de archivos", "Show in File Manager", "revealInFinder:"},
    {nullptr, nullptr, nullptr},
    {"Renombrar", "Rename", "rename:"},
    {"Duplicar", "Duplicate", "duplicate:"},
    {"Copiar", "Copy", "copy:"},
    {"Cortar", "Cut", "cut:"},
    {"Pegar", "Paste", "paste:"},
    {"Copiar ruta", "Copy Path", "copyPath:"},
    {nullptr, nullptr, nullptr},
    {"Comprimir", "Compress", "compressSelection:"},
    {"Crear alias", "Make Alias", "makeAlias:"},
    {"Etiqueta", "Label", nullptr},
    {"Añadir a favoritos", "Add to Favorites", "addToFavorites:"},
    {nullptr, nullptr, nullptr},
    {"Nueva carpeta", "New Folder", "newFolder:"},
    {"Abrir Terminal aquí", "Open Terminal Here", "openTerminalHere:"},
    {nullptr, nullptr, nullptr},
    {"Trasladar a la papelera", "Move to Trash", "moveToTrash:"},
    {"Eliminar inmediatamente\u2026", "Delete Immediately\u2026", "deleteImmediately:"},
};

} // namespace

PaneContextMenu::PaneContextMenu(FilePaneViewController *pane)
    : QObject(pane), m_pane(pane), m_menu(new QMenu(pane))
{
    // Tied to the signal and not to popup(), so the items are fresh however the menu is opened.
    connect(m_menu, &QMenu::aboutToShow, this, &PaneContextMenu::rebuild);
}

void PaneContextMenu::rebuild()
{
    // The old items and submenus go; nothing else holds them.
    const QList<QMenu *> oldMenus = m_menu->findChildren<QMenu *>(QString(),
                                                                  Qt::FindDirectChildrenOnly);
    // The submenus were collected before this point so that the new ones added below are not
    // deleted with them. clear() removes their entries but does not delete the submenus
    // themselves.
    m_menu->clear();
    for (QMenu *submenu : oldMenus)
        submenu->deleteLater();

    QPointer<FilePaneViewController> pane(m_pane);
    for (const Entry &entry : entries) {
        // Must come before the test of action: a separator has no action either and would be taken
        // for a submenu.
        if (!entry.spanish) {
            m_menu->addSeparator();
            continue;
        }
        const QString title = L10n::tr(QString::fromUtf8(entry.spanish),
                                       QString::fromUtf8(entry.english));
        if (!entry.action) {
            // The English title serves as the key here. If "Label" is reworded in the table, this
            // comparison has to change too, or that row gets the Open With submenu.
            QMenu *submenu = qstrcmp(entry.english, "Label") == 0
                                 ? LabelMenu::labelSubmenu(m_pane, m_menu)
                                 : m_pane->openWithSubmenu(m_menu);
            submenu->setTitle(title);
            m_menu->addMenu(submenu);
            continue;
        }
        QAction *action = m_menu->addAction(title);
        const QString name = QLatin1String(entry.action);
        action->setProperty(actionProperty, name);
        // Validation never disables: the pane is asked only for check marks.
        bool checked = false;
        // Just the presence of an answer counts, not its value. An item becomes checkable when it
        // is checked, so the others show no empty box.
        if (m_pane->validateAction(name, &checked).has_value() && checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The name is captured by value because the local is gone when the user clicks. With the
        // pane as context, the connection ends when the pane does.
        connect(action, &QAction::triggered, m_pane, [pane, name] {
            if (pane)
                pane->performAction(name);
        });
    }
}

void PaneContextMenu::popup(const QPoint &globalPos)
{
    // Returns without waiting for a choice; showing the menu emits aboutToShow, which runs
    // rebuild() first.
    m_menu->popup(globalPos);
}
