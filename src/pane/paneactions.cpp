/*
 * Runs a pane's commands by name and ties its views to a context menu and the shared preview
 * panel. A name given to perform or validate is looked up in one table that serves all panes, and
 * the function found acts on the pane it is handed. Some table entries need what belongs to one
 * pane, such as its inline rename or pattern prompt, and get it by finding that pane's PaneActions
 * child again, so install has to come before them.
 */
#include "pane/paneactions.h"

#include "model/directorymodel.h"
#include "model/settings.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/inlinerename.h"
#include "pane/paneclipboardactions.h"
#include "pane/panecollectionview.h"
#include "pane/panecontextmenu.h"
#include "pane/panedragdrop.h"
#include "pane/panefileactions.h"
#include "pane/panetableview.h"
#include "pane/previewpanel.h"
#include "pane/selectbypattern.h"
#include "platform/pathcodec.h"

#include <QHash>

#include <functional>

namespace {

using Handler = std::function<void(FilePaneViewController *)>;

const QHash<QString, Handler> &handlers()
{
    // Built on the first call and then shared. A name added here is at once accepted by perform
    // and reported as enabled by validate.
    static const QHash<QString, Handler> table = {
        {QStringLiteral("newFolder:"), PaneFileActions::newFolder},
        {QStringLiteral("moveToTrash:"), PaneFileActions::moveToTrash},
        {QStringLiteral("deleteImmediately:"), PaneFileActions::deleteImmediately},
        {QStringLiteral("duplicate:"), PaneFileActions::duplicate},
        {QStringLiteral("makeAlias:"), PaneFileActions::makeAlias},
        {QStringLiteral("compressSelection:"), PaneFileActions::compressSelection},
        {QStringLiteral("copy:"), PaneClipboardActions::copy},
        {QStringLiteral("cut:"), PaneClipboardActions::cut},
        {QStringLiteral("paste:"), PaneClipboardActions::paste},
        {QStringLiteral("copyPath:"), PaneClipboardActions::copyPath},
        {QStringLiteral("toggleHiddenFiles:"),
         [](FilePaneViewController *) { PaneClipboardActions::toggleHiddenFiles(); }},
        {QStringLiteral("toggleFlatView:"), PaneClipboardActions::toggleFlatView},
        {QStringLiteral("addToFavorites:"), PaneClipboardActions::addToFavorites},
        {QStringLiteral("selectByPattern:"),
         [](FilePaneViewController *pane) {
             // The prompt is read at each run, so one set after the pane was built takes effect.
             SelectByPattern::selectByPattern(pane, PaneActions::of(pane)->patternPrompt());
         }},
        {QStringLiteral("invertSelection:"), SelectByPattern::invertSelection},
        {QStringLiteral("selectAll:"),
         [](FilePaneViewController *pane) {
             // The cast gives null for anything but an item view; the command then does nothing,
             // yet perform still returns true.
             if (auto *view = qobject_cast<QAbstractItemView *>(pane->currentView()))
                 view->selectAll();
         }},
        {QStringLiteral("rename:"),
         [](FilePaneViewController *pane) { PaneActions::of(pane)->inlineRename()->start(); }},
    };
    return table;
}

} // namespace

PaneActions::PaneActions(FilePaneViewController *pane)
    : QObject(pane), m_pane(pane), m_rename(new InlineRename(pane)),
      m_contextMenu(new PaneContextMenu(pane)), m_dragDrop(new PaneDragDrop(pane))
{
    // The name is the key that of() searches by. The helpers above are built before it is set, so
    // of(pane) still gives null inside their constructors.
    setObjectName(QStringLiteral("PaneActions"));
    connect(pane->tableView(), &PaneTableView::contextMenuWanted, m_contextMenu,
            &PaneContextMenu::popup);
    connect(pane->collectionView(), &PaneCollectionView::contextMenuWanted, m_contextMenu,
            &PaneContextMenu::popup);
    connect(m_dragDrop, &PaneDragDrop::columnContextMenuWanted, m_contextMenu,
            &PaneContextMenu::popup);
    // An open preview follows this pane's selection and listing while it controls it.
    auto reloadPreview = [pane] {
        // The order matters: shared() is called only once exists() has confirmed a panel. The
        // controller test keeps a pane from reloading a preview that follows another pane.
        if (PreviewPanel::exists() && PreviewPanel::shared().isVisible()
            && PreviewPanel::shared().controller() == pane)
            PreviewPanel::shared().reloadData();
    };
    connect(pane, &FilePaneViewController::selectionChanged, this, reloadPreview);
    connect(pane, &FilePaneViewController::refreshStep, this,
            [reloadPreview](FilePaneViewController::RefreshStep step) {
                // A refresh reports several steps; reloading at this one alone avoids a reload for
                // each.
                if (step == FilePaneViewController::RefreshStep::preview)
                    reloadPreview();
            });
}

PaneActions *PaneActions::install(FilePaneViewController *pane)
{
    // A second object would connect the views again, and each request would then open the menu
    // twice.
    if (PaneActions *existing = of(pane))
        return existing;
    return new PaneActions(pane);
}

PaneActions *PaneActions::of(const FilePaneViewController *pane)
{
    return pane ? pane->findChild<PaneActions *>(QStringLiteral("PaneActions"),
                                                 Qt::FindDirectChildrenOnly)
                : nullptr;
}

bool PaneActions::perform(const QString &action)
{
    const auto it = handlers().constFind(action);
    // False means an unknown name and nothing run; true means the handler was called, not that it
    // succeeded.
    if (it == handlers().constEnd())
        return false;
    (*it)(m_pane);
    return true;
}

std::optional<bool> PaneActions::validate(const QString &action, bool *checked) const
{
    if (!handlers().contains(action))
        return std::nullopt;
    // For commands other than these two switches *checked is left as it was, so the caller gives
    // it a starting value.
    if (checked) {
        if (action == QLatin1String("toggleFlatView:"))
            *checked = m_pane->activeModel()->isFlat();
        else if (action == QLatin1String("toggleHiddenFiles:"))
            *checked = ViewSettings::showHiddenFiles();
    }
    if (action == QLatin1String("selectAll:"))
        return !m_pane->activeModel()->items().isEmpty();
    // The pane never disables any other command.
    return true;
}

int PaneActions::rowOf(const FilePaneViewController *pane, const QUrl &url)
{
    const QString path = PathCodec::fromUrl(url);
    const FileItemRows &items = pane->activeModel()->items();
    // A linear scan that stops at the first match: with /a, /b and /c listed in that order, the
    // url of /c gives 2.
    for (int row = 0; row < items.size(); ++row)
        if (items[row].path() == path)
            return row;
    return -1;
}

void PaneActions::selectListRow(FilePaneViewController *pane, int row)
{
    PaneTableView *table = pane->tableView();
    const QModelIndex index = table->model()->index(row, 0);
    // Making the row current as well as selected lets keyboard movement continue from it; the Rows
    // flag widens column 0 to the whole row.
    table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                        | QItemSelectionModel::Rows);
    table->scrollTo(index);
}
