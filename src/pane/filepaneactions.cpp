// Opening and going, recent files, the key map's operations and the command chain of
// FilePaneViewController.
#include "pane/filepaneviewcontroller.h"

#include "commands/filetypeactionstore.h"
#include "model/directorymodel.h"
#include "model/l10n.h"
#include "pane/filepanedelegate.h"
#include "pane/inlinerename.h"
#include "pane/paneactions.h"
#include "pane/panetableview.h"
#include "pane/panetransfers.h"
#include "pane/previewpanel.h"
#include "pane/recentfiles.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "platform/workspace.h"
#include "tools/windows/infowindowcontroller.h"
#include "tools/windows/internalviewerwindowcontroller.h"
#include "transfers/transferqueue.h"

#include <QCollator>
#include <QDir>
#include <QMenu>
#include <QPointer>

#include <algorithm>

// Enters a folder only when it is the sole item selected; a package is treated like a file, and a
// folder among several items goes through the loop with the rest.
void FilePaneViewController::openSelection()
{
    const QList<FileItem> items = selectedItems();
    if (items.isEmpty())
        return;
    if (items.size() == 1 && items.first().isDirectory && !items.first().isPackage) {
        navigate(items.first().url());
        return;
    }
    // Several items, or a lone file: each runs its extension's file-type action, or goes to
    // its default application. Failures are the action's or the application's to report.
    for (const FileItem &item : items) {
        const QString path = item.path();
        const std::optional<FileTypeAction> action = FileTypeActionStore::action(
            FileTypeActionStore::extensionOf(item.name));
        // An action needs a path to work on, so an item without one is opened by its URL even when
        // its extension has an action.
        if (action && !path.isEmpty())
            FileTypeActionStore::run(*action, path);
        else
            Workspace::open(item.url());
    }
}

void FilePaneViewController::goUp()
{
    const QUrl current = directoryURL();
    // Cleaning drops a trailing slash, which would otherwise be the last one found below and leave
    // an empty folder name.
    const QString path = QDir::cleanPath(PathCodec::fromUrl(current));
    if (path == QLatin1String("/") || path.isEmpty())
        return;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // For /srv/data/in the last slash is at 9, so the parent is /srv/data and the name left is
    // "in". For /srv it is at 0, where cutting would give an empty path instead of the root.
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const QString left = path.mid(slash + 1);
    navigate(PathCodec::toUrl(parent));
    // The folder just left is selected in the list view, whatever the view mode.
    const FileItemRows &items = activeModel()->items();
    for (int row = 0; row < items.size(); ++row) {
        // Compared with the raw name, not the displayed one, because the name was cut from the
        // path. The search sees the rows present once navigate() has returned; without a match the
        // selection is not touched here.
        if (items[row].name == left) {
            selectListRow(row);
            return;
        }
    }
}

void FilePaneViewController::goHome()
{
    navigate(PathCodec::toUrl(QDir::homePath()));
}

// Shows the selected items in the file manager, or the pane's own folder when nothing is selected.
void FilePaneViewController::revealInFinder()
{
    const QList<FileItem> items = selectedItems();
    QList<QUrl> urls;
    for (const FileItem &item : items)
        urls.append(item.url());
    if (urls.isEmpty()) {
        urls.append(directoryURL());
        const QString path = QDir::cleanPath(PathCodec::fromUrl(directoryURL()));
        // Without a file manager on the bus the folder itself is opened.
        Workspace::revealItems(urls, PathCodec::toUrl(path));
        return;
    }
    // One folder is passed along with the items: the parent of the first, even if the others lie
    // elsewhere.
    Workspace::revealItems(urls, PathCodec::toUrl(
                                     FileOperations::parentPath(PathCodec::fromUrl(urls.first()))));
}

void FilePaneViewController::openTerminalHere()
{
    Workspace::openTerminal(PathCodec::fromUrl(directoryURL()));
}

// Builds the menu of applications afresh from the selection, with the default one first and the
// others sorted by name. The first item alone decides which applications are offered, though the
// chosen one receives the whole selection. The menu belongs to parent.
QMenu *FilePaneViewController::openWithSubmenu(QWidget *parent)
{
    // The title is the same in both languages.
    auto *menu = new QMenu(QStringLiteral("Abrir con"), parent);
    const QList<FileItem> items = selectedItems();
    if (items.isEmpty()) {
        QAction *none = menu->addAction(
            L10n::tr(QStringLiteral("Sin selección"), QStringLiteral("No selection")));
        none->setEnabled(false);
        return menu;
    }
    const QString path = items.first().path();
    QPointer<FilePaneViewController> self(this);
    auto addApp = [&](const ApplicationInfo &app, const QString &suffix) {
        QAction *action = menu->addAction(app.name + suffix);
        action->setData(app.id);
        // An icon name starting with a slash is a file path; anything else is looked up in the
        // theme.
        QIcon icon = app.iconName.startsWith(QLatin1Char('/')) ? QIcon(app.iconName)
                                                               : QIcon::fromTheme(app.iconName);
        if (!icon.isNull())
            action->setIcon(QIcon(icon.pixmap(16, 16)));
        // The handler keeps its own copy of the id, as app refers to an object that is gone by the
        // time the entry is clicked.
        const QString id = app.id;
        QObject::connect(action, &QAction::triggered, this, [self, id] {
            if (self)
                self->openWithApplication(id);
        });
    };
    const std::optional<ApplicationInfo> defaultApp = Workspace::defaultApplication(path);
    if (defaultApp) {
        addApp(*defaultApp,
               L10n::tr(QStringLiteral(" (por omisión)"), QStringLiteral(" (default)")));
        menu->addSeparator();
    }
    QList<ApplicationInfo> candidates = Workspace::applications(path);
    if (defaultApp)
        candidates.removeIf([&](const ApplicationInfo &app) { return app.id == defaultApp->id; });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps applications whose names compare equal, such as "Editor" and "editor",
    // in the order Workspace gave them.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const ApplicationInfo &a, const ApplicationInfo &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    for (const ApplicationInfo &app : std::as_const(candidates))
        addApp(app, QString());
    return menu;
}

void FilePaneViewController::openWithApplication(const QString &applicationID)
{
    // The selection is read again when the entry is triggered, so what is opened is what is
    // selected then, not when the menu was built.
    const QList<FileItem> items = selectedItems();
    if (items.isEmpty() || applicationID.isEmpty())
        return;
    QList<QUrl> urls;
    for (const FileItem &item : items)
        urls.append(item.url());
    Workspace::openWithApplication(applicationID, urls);
}

void FilePaneViewController::showRecents()
{
    // The path is worked out now and moved into the reading step as a value, so that step needs
    // nothing from the pane. The pane is touched only in the second function, which receives the
    // URLs.
    m_recents.start([path = RecentFiles::defaultPath()](
                        const CancelToken &) { return RecentFiles::read(path); },
                    [this](const QList<QUrl> &urls) {
                        // The tab active now, which need not be the one active when the
                        // request was made.
                        activeModel()->showVirtual(urls);
                    });
}

void FilePaneViewController::paneDidRequestSwitchPane()
{
    if (!m_delegate)
        return;
    FilePaneViewController *other = m_delegate->otherPane(this);
    // Focus stays where it is when there is no second pane, when the delegate answers with this
    // one, or when this pane is not visible.
    if (!other || other == this || !isVisible())
        return;
    other->currentView()->setFocus(Qt::TabFocusReason);
}

void FilePaneViewController::rename()
{
    PaneActions::of(this)->inlineRename()->start();
}

void FilePaneViewController::internalView()
{
    // Plain folders are skipped; anything else that is not a regular file only beeps.
    for (const FileItem &item : selectedItems()) {
        if (!item.isDirectory || item.isPackage)
            InternalViewerWindowController::show(item.url());
    }
}

void FilePaneViewController::getInfo()
{
    const QList<FileItem> items = selectedItems();
    // Each item gets its own window, so the cap keeps a large selection from flooding the screen;
    // items past the first maxInfoWindows are passed over without a message.
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), maxInfoWindows); ++i)
        InfoWindowController::show(items.at(i));
}

// Queues a copy or move of the selection into the folder the other pane shows at this moment;
// navigating that pane later does not change the destination. Nothing is queued without a distinct
// second pane or a selection.
void FilePaneViewController::transferSelectionToOtherPane(FileOperations::Kind kind)
{
    if (!m_delegate)
        return;
    FilePaneViewController *other = m_delegate->otherPane(this);
    if (!other || other == this)
        return;
    const QList<FileItem> items = selectedItems();
    if (items.isEmpty())
        return;
    QList<QUrl> urls;
    for (const FileItem &item : items)
        urls.append(item.url());
    // Whatever the outcome, both listings are read again; the user settles name clashes.
    QPointer<FilePaneViewController> self(this);
    // The transfer may outlast either pane, so both are held weakly and tested when it ends. The
    // model reloaded is that of the tab active then, not of the tab the transfer started from.
    QPointer<FilePaneViewController> partner(other);
    PaneActions::of(this)->transfers().enqueue(kind, urls, other->directoryURL(), std::nullopt,
                                               [self, partner](bool) {
                                                   if (self)
                                                       self->activeModel()->reload();
                                                   if (partner)
                                                       partner->activeModel()->reload();
                                               });
}

void FilePaneViewController::togglePreviewPanel()
{
    PreviewPanel::shared().toggle(this);
}

// Looks the selector up in the pane's own table first and leaves the others to PaneActions, whose
// answer decides whether the command travels on along the chain.
bool FilePaneViewController::performAction(const QString &action)
{
    // Built once and shared by all panes, which is why each entry takes the pane as an argument;
    // capturing this would tie the table to the first pane that used it.
    static const QHash<QString, std::function<void(FilePaneViewController *)>> actions = {
        {QStringLiteral("goBack:"), [](auto *p) { p->goBack(); }},
        {QStringLiteral("goForward:"), [](auto *p) { p->goForward(); }},
        {QStringLiteral("goUp:"), [](auto *p) { p->goUp(); }},
        {QStringLiteral("goHome:"), [](auto *p) { p->goHome(); }},
        {QStringLiteral("openSelection:"), [](auto *p) { p->openSelection(); }},
        {QStringLiteral("internalView:"), [](auto *p) { p->internalView(); }},
        {QStringLiteral("getInfo:"), [](auto *p) { p->getInfo(); }},
        {QStringLiteral("revealInFinder:"), [](auto *p) { p->revealInFinder(); }},
        {QStringLiteral("openTerminalHere:"), [](auto *p) { p->openTerminalHere(); }},
        {QStringLiteral("newTab:"), [](auto *p) { p->newTab(); }},
        {QStringLiteral("closeTab:"), [](auto *p) { p->closeTab(); }},
        {QStringLiteral("nextTab:"), [](auto *p) { p->nextTab(); }},
        {QStringLiteral("previousTab:"), [](auto *p) { p->previousTab(); }},
        {QStringLiteral("viewAsList:"), [](auto *p) { p->setViewMode(PaneViewMode::list); }},
        {QStringLiteral("viewAsIcons:"), [](auto *p) { p->setViewMode(PaneViewMode::icons); }},
        {QStringLiteral("viewAsColumns:"), [](auto *p) { p->setViewMode(PaneViewMode::columns); }},
    };
    const auto it = actions.constFind(action);
    if (it == actions.constEnd())
        return PaneActions::of(this)->perform(action);
    (*it)(this);
    return true;
}

// Answers for the selectors this pane runs itself and passes the rest to PaneActions, mirroring
// performAction().
std::optional<bool> FilePaneViewController::validateAction(const QString &action, bool *checked)
{
    // Must name the same selectors as the table in performAction(). One added only there would
    // still run, but its menu item would be validated by PaneActions instead.
    static const QStringList handled = {
        QStringLiteral("goBack:"),
        QStringLiteral("goForward:"),
        QStringLiteral("goUp:"),
        QStringLiteral("goHome:"),
        QStringLiteral("openSelection:"),
        QStringLiteral("revealInFinder:"),
        QStringLiteral("internalView:"),
        QStringLiteral("getInfo:"),
        QStringLiteral("openTerminalHere:"),
        QStringLiteral("newTab:"),
        QStringLiteral("closeTab:"),
        QStringLiteral("nextTab:"),
        QStringLiteral("previousTab:"),
        QStringLiteral("viewAsList:"),
        QStringLiteral("viewAsIcons:"),
        QStringLiteral("viewAsColumns:"),
    };
    if (!handled.contains(action))
        return PaneActions::of(this)->validate(action, checked);
    // The caller may pass no pointer. Only the three view modes write through it, so for the other
    // actions the caller's value stands.
    if (checked) {
        if (action == QLatin1String("viewAsList:"))
            *checked = m_viewMode == PaneViewMode::list;
        else if (action == QLatin1String("viewAsIcons:"))
            *checked = m_viewMode == PaneViewMode::icons;
        else if (action == QLatin1String("viewAsColumns:"))
            *checked = m_viewMode == PaneViewMode::columns;
    }
    // The pane never disables an item it handles.
    return true;
}
