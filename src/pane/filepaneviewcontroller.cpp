/*
 * Builds one file pane's widgets and keeps them in step with the directory model of its active
 * tab. A model's change callback leads to refresh(), which reloads the rows, then updates status,
 * path bar, tab titles and, in column mode, the columns. The list and icon views share one item
 * model but have their own selections, so a reload must carry both over: listingWillReload()
 * records them before the folder is read, and reloadViews() puts them back afterwards. If no such
 * record exists, reloadViews() compares old and new rows itself. Much of the code uses the active
 * model without a null check, so the pane needs at least one tab and a valid active index.
 */
#include "pane/filepaneviewcontroller.h"

#include "model/directorylisting.h"
#include "model/directorymodel.h"
#include "model/fileclipboard.h"
#include "model/foldersizecache.h"
#include "model/l10n.h"
#include "model/settings.h"
#include "pane/filepanedelegate.h"
#include "pane/paneactions.h"
#include "pane/panebrowserview.h"
#include "pane/panecollectionview.h"
#include "pane/paneitemdelegates.h"
#include "pane/paneitemmodel.h"
#include "pane/panetableview.h"
#include "pane/pathbar.h"
#include "pane/rowselection.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "transfers/transferrowview.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <sys/statvfs.h>

#include <utility>

namespace {
// A theme without the named icon yields a null QIcon; the application style's standard pixmap then
// stands in, so a button does not end up blank.
QIcon themedIcon(const char *name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QLatin1String(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

// The parent owns the button. It takes no focus, so a click on it leaves the keyboard in the file
// view that had it.
QToolButton *makeToolButton(QWidget *parent, const QIcon &icon, const QString &accessible,
                            const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setAccessibleName(accessible);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

// The order matters: connectActiveTab() dereferences the active tab's model and uses the path bar,
// tab bar and table header, so the first tab and the views must exist before it runs. The pane ID
// is what a dragged tab's payload is later compared with to tell this pane from its partner.
FilePaneViewController::FilePaneViewController(QWidget *parent)
    : QWidget(parent), m_paneID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    m_tabs.append(std::make_shared<PaneTab>());
    buildViews();
    connectActiveTab();
    PaneActions::install(this);

    QPointer<FilePaneViewController> self(this);
    // Every tab reloads, so a tab showing recent files shows its folder again.
    NotificationCenter::shared().observe(QLatin1String(ViewSettings::showHiddenChanged), this,
                                         [this] {
                                             // Iterates over a copy: it stays valid, and keeps
                                             // each tab alive, even if a reload leads to a change
                                             // of m_tabs.
                                             const QList<PaneTabPtr> tabs = m_tabs;
                                             for (const PaneTabPtr &tab : tabs)
                                                 reloadFolder(tab->model());
                                         });
    NotificationCenter::shared().observe(QLatin1String(FileClipboard::changed), this,
                                         [this] { m_itemModel->redraw(); });
    NotificationCenter::shared().observe(QLatin1String(FolderSizeCache::updated), this,
                                         [this] { folderSizesArrived(); });
    // Single shot: folderSizesArrived() starts it after a repaint, and it falls idle when no size
    // came in meanwhile.
    m_sizeRedraw.setSingleShot(true);
    m_sizeRedraw.setInterval(sizeRedrawInterval);
    connect(&m_sizeRedraw, &QTimer::timeout, this, [this] {
        // The flag is cleared before the call, and a single-shot timer is no longer active in its
        // own timeout, so the call repaints and starts the next interval instead of marking itself
        // pending again.
        if (std::exchange(m_sizesPending, false))
            folderSizesArrived();
    });
}

FilePaneViewController::~FilePaneViewController()
{
    // Tabs are held by shared pointers and can outlive the pane, so their models must not keep a
    // callback that leads back here.
    for (const PaneTabPtr &tab : std::as_const(m_tabs))
        tab->model()->setOnChange({});
}

// Each view gets its model before its selectionModel() is connected, because setModel() installs a
// new selection model and a connection made earlier would listen to the old one.
void FilePaneViewController::buildViews()
{
    m_tabBar = new TabBarView(this);
    m_tabBar->setPaneID(m_paneID);
    m_tabBar->setDelegate(this);

    m_backButton = makeToolButton(this, themedIcon("go-previous", QStyle::SP_ArrowBack),
                                  L10n::tr(QStringLiteral("Atrás"), QStringLiteral("Back")),
                                  L10n::tr(QStringLiteral("Atrás (Ctrl+[)"),
                                           QStringLiteral("Back (Ctrl+[)")));
    m_forwardButton = makeToolButton(this, themedIcon("go-next", QStyle::SP_ArrowForward),
                                     L10n::tr(QStringLiteral("Adelante"),
                                              QStringLiteral("Forward")),
                                     L10n::tr(QStringLiteral("Adelante (Ctrl+])"),
                                              QStringLiteral("Forward (Ctrl+])")));
    connect(m_backButton, &QToolButton::clicked, this, [this] { goBack(); });
    connect(m_forwardButton, &QToolButton::clicked, this, [this] { goForward(); });

    m_pathBar = new PathBar(this);
    connect(m_pathBar, &PathBar::segmentClicked, this, [this](const QUrl &url) { navigate(url); });

    // The three view buttons; their accessible names exist in Spanish only, their tool
    // tips speak the interface's language.
    m_viewModeButtons = new QButtonGroup(this);
    // Exclusive, so checking one button unchecks the others; setViewMode() relies on this and
    // checks just the new one.
    m_viewModeButtons->setExclusive(true);
    const struct {
        const char *icon;
        QStyle::StandardPixmap fallback;
        const char *name;
        const char *englishTip;
    } modes[] = {{"view-list-details", QStyle::SP_FileDialogDetailedView, "Lista", "List"},
                 {"view-list-icons", QStyle::SP_FileDialogListView, "Iconos", "Icons"},
                 {"view-split-left-right", QStyle::SP_FileDialogContentsView, "Columnas",
                  "Columns"}};
    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(0);
    // The index serves as button ID, as the page's position in m_viewStack and, plus one, as the
    // shortcut digit: i = 2 is the columns button, page 2, Ctrl+3. Reordering the modes means
    // changing all of these together with setViewMode().
    for (int i = 0; i < 3; ++i) {
        const QString tip = L10n::tr(QLatin1String(modes[i].name),
                                     QLatin1String(modes[i].englishTip))
                            + QStringLiteral(" (Ctrl+%1)").arg(i + 1);
        QToolButton *button = makeToolButton(this, themedIcon(modes[i].icon, modes[i].fallback),
                                             QLatin1String(modes[i].name), tip);
        button->setCheckable(true);
        m_viewModeButtons->addButton(button, i);
        modeRow->addWidget(button);
    }
    m_viewModeButtons->button(0)->setChecked(true);
    // idClicked comes from a click, not from setChecked(), so setViewMode() can check a button
    // without being called again through here.
    connect(m_viewModeButtons, &QButtonGroup::idClicked, this, [this](int id) {
        setViewMode(id == 0 ? PaneViewMode::list
                            : (id == 1 ? PaneViewMode::icons : PaneViewMode::columns));
    });

    m_itemModel = new PaneItemModel(this);

    m_tableView = new PaneTableView(this);
    m_tableView->setModel(m_itemModel);
    m_tableView->setItemDelegate(new PaneListItemDelegate(m_tableView));
    m_tableView->setKeyDelegate(this);
    QHeaderView *header = m_tableView->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(24);
    header->resizeSection(PaneItemModel::nameColumn, 320);
    // The name takes the rest; size and date are fitted to the view's width.
    header->setSectionResizeMode(PaneItemModel::nameColumn, QHeaderView::Stretch);
    m_tableView->fitColumns();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // No order until the user clicks a header: each tab keeps its model's own order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Connected after the indicator was cleared above, so that clearing it does not reach the slot
    // and touch the model.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            &FilePaneViewController::sortIndicatorChanged);
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this] { openSelection(); });
    // Both item views keep a selection, but just the one on show may report changes; the icon view
    // has the matching guard.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_viewMode == PaneViewMode::list)
            selectionDidChange();
    });

    m_collectionView = new PaneCollectionView(this);
    connect(m_itemModel, &PaneItemModel::repaintNeeded, this, [this] {
        m_tableView->viewport()->update();
        m_collectionView->viewport()->update();
    });
    m_collectionView->setModel(m_itemModel);
    m_collectionView->setItemDelegate(new PaneIconItemDelegate(m_collectionView));
    m_collectionView->setKeyDelegate(this);
    connect(m_collectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                if (m_viewMode == PaneViewMode::icons)
                    selectionDidChange();
            });

    m_browserView = new PaneBrowserView(this);
    m_browserView->setKeyDelegate(this);
    // Column zero lists the tab's folder: when the tab shows it whole, by name, that
    // listing serves, and a large folder is not read a second time.
    m_browserView->setListingSource([this](const QUrl &folder) -> std::optional<QList<FileItem>> {
        // The columns need the complete folder in ascending name order. A filtered, flat, virtual
        // or differently sorted list, or one of another folder, would show wrong contents there,
        // so each of these gives nullopt.
        const DirectoryModel *model = activeModel();
        if (!model || model->isVirtual() || model->isFlat() || model->directoryURL() != folder
            || model->sortKey() != DirectoryModel::SortKey::name || !model->sortAscending()
            || !DirectoryListing::trimmedQuery(model->filterText()).isEmpty())
            return std::nullopt;
        return model->items().toList();
    });
    connect(m_browserView, &PaneBrowserView::browserClicked, this, [this](const QUrl &folder) {
        // The flag stops a refresh() that runs inside setDirectoryURL() from rebuilding the
        // columns the user has just clicked in; a refresh() that comes later does rebuild them,
        // keeping the path. Since navigate() is bypassed, a column click adds nothing to the back
        // history.
        m_isBrowserNavigation = true;
        setDirectoryURL(folder);
        m_isBrowserNavigation = false;
        selectionDidChange();
    });

    m_statusLabel = new QLabel(this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    QFont small = m_statusLabel->font();
    // One and a half points smaller, but at least 7: 10 becomes 8.5 and 8 becomes 7. A font sized
    // in pixels reports -1, which also ends at 7.
    small.setPointSizeF(qMax(7.0, small.pointSizeF() - 1.5));
    m_statusLabel->setFont(small);
    QPalette statusPalette = m_statusLabel->palette();
    QColor secondary = statusPalette.color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    statusPalette.setColor(QPalette::WindowText, secondary);
    m_statusLabel->setPalette(statusPalette);
    // Ignored horizontally, so that a long status text is cut off instead of forcing the pane to
    // grow wider.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 2, 0, 5);
    root->setSpacing(2);
    root->addWidget(m_tabBar);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    bar->setSpacing(8);
    auto *nav = new QHBoxLayout;
    nav->setSpacing(0);
    nav->addWidget(m_backButton);
    nav->addWidget(m_forwardButton);
    bar->addLayout(nav);
    bar->addWidget(m_pathBar, 1);
    bar->addLayout(modeRow);
    root->addLayout(bar);
    root->addSpacing(4);
    // Pages are added in the order list, icons, columns, since setViewMode() uses the mode's
    // button ID as the page index.
    m_viewStack = new QStackedLayout;
    m_viewStack->addWidget(m_tableView);
    m_viewStack->addWidget(m_collectionView);
    m_viewStack->addWidget(m_browserView);
    root->addLayout(m_viewStack, 1);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(10, 0, 10, 0);
    statusRow->addWidget(m_statusLabel);
    root->addLayout(statusRow);
    // Focus given to the pane itself goes to the list, the initial view; setViewMode() moves the
    // proxy along with the mode.
    setFocusProxy(m_tableView);
}

// Null if the active index points at no tab. The closing and detaching methods keep the last tab
// and correct the index, which is what lets callers skip the check.
DirectoryModel *FilePaneViewController::activeModel() const
{
    if (m_activeTabIndex < 0 || m_activeTabIndex >= m_tabs.size())
        return nullptr;
    return m_tabs[m_activeTabIndex]->model();
}

// Falls back to the home folder while the tab has no folder, so callers get a usable URL even
// before the first load. Code that must tell the two cases apart has to ask the model directly.
QUrl FilePaneViewController::directoryURL() const
{
    const DirectoryModel *model = activeModel();
    const QUrl url = model ? model->directoryURL() : QUrl();
    return url.isEmpty() ? PathCodec::toUrl(QDir::homePath()) : url;
}

// Changes the folder without touching the history, which is the business of navigate(), goBack()
// and goForward(). Path bar and tab titles are set here too, so they do not depend on when the
// model reports its change.
void FilePaneViewController::setDirectoryURL(const QUrl &url)
{
    activeModel()->load(url);
    m_pathBar->setUrl(url);
    refreshTabBar();
}

QWidget *FilePaneViewController::currentView() const
{
    switch (m_viewMode) {
    case PaneViewMode::list:
        return m_tableView;
    case PaneViewMode::icons:
        return m_collectionView;
    case PaneViewMode::columns:
        return m_browserView;
    }
    return m_tableView;
}

// Makes the active tab the one that feeds the pane. Callers that switch away from or remove a tab
// clear its callback first, so a background tab cannot trigger refresh(). The callback is set
// before the reload at the end, so the result of that reload reaches the pane.
void FilePaneViewController::connectActiveTab()
{
    DirectoryModel *model = activeModel();
    // The model can outlive the pane through a shared tab, so the callback checks a guarded
    // pointer rather than capturing this.
    QPointer<FilePaneViewController> self(this);
    model->setOnChange([self] {
        if (self)
            self->refresh();
    });
    // A tab that once was active stays connected; the slots look at the active one only.
    connect(model, &DirectoryModel::aboutToReload, this, &FilePaneViewController::listingWillReload,
            Qt::UniqueConnection);
    // A unique connection keeps repeated visits to a tab from adding duplicates. Qt supports this
    // for member functions but not for lambdas, so these slots have to stay methods.
    connect(model, &DirectoryModel::labelsRead, this, &FilePaneViewController::labelsDidArrive,
            Qt::UniqueConnection);
    // Before the reload below, so the folder is read with the header's order already in place.
    applySortDescriptors();
    m_pathBar->setUrl(model->directoryURL());
    reloadFolder(model);
}

void FilePaneViewController::reloadFolder(DirectoryModel *model)
{
    // A recent-files list gives way to the tab's folder, which is watched again.
    if (model->isVirtual() && !model->directoryURL().isEmpty())
        model->load(model->directoryURL());
    else
        model->reload();
}

void FilePaneViewController::reapplyOrReload(DirectoryModel *model)
{
    // A new filter or order needs no fresh read of a large folder.
    if (model->isVirtual())
        reloadFolder(model);
    else
        model->reapply();
}

// Runs as the active model's change callback. The views come first because the status text counts
// the selection that reloadViews() restores. Each refreshStep signal follows the step it names;
// for the preview there is no work here, just the signal.
void FilePaneViewController::refresh()
{
    reloadViews();
    Q_EMIT refreshStep(RefreshStep::views);
    updateStatus();
    Q_EMIT refreshStep(RefreshStep::status);
    m_pathBar->setUrl(activeModel()->directoryURL());
    Q_EMIT refreshStep(RefreshStep::pathBar);
    refreshTabBar();
    Q_EMIT refreshStep(RefreshStep::tabBar);
    // During a click in the columns they already show the right path, and rebuilding them would
    // disturb the view being clicked.
    if (m_viewMode == PaneViewMode::columns && !m_isBrowserNavigation) {
        m_browserView->rebuildKeepingPath(directoryURL());
        Q_EMIT refreshStep(RefreshStep::columns);
    }
    Q_EMIT refreshStep(RefreshStep::preview);
}

// Reads both views' selections and current rows as indexes into the rows now in m_itemModel, not
// into the active model's items, which may already be a newer listing. An invalid current index
// has row -1, the same value that stands for no current row.
SelectionCarry::Rows FilePaneViewController::shownSelection() const
{
    const int shownRows = m_itemModel->rowCount();
    auto currentRow = [shownRows](QAbstractItemView *view) {
        const int row = view->currentIndex().row();
        return row < shownRows ? row : -1;
    };
    SelectionCarry::Rows rows;
    rows.list = RowSelection::selectedRows(m_tableView->selectionModel(), shownRows);
    rows.icons = RowSelection::selectedRows(m_collectionView->selectionModel(), shownRows);
    rows.listCurrent = currentRow(m_tableView);
    rows.iconCurrent = currentRow(m_collectionView);
    return rows;
}

// Runs before a folder is read again. It records what is selected, gives the model a function to
// mark those items in the coming listing, and lets go of the shown rows, so that the pane does not
// hold the old listing while the new one is built.
void FilePaneViewController::listingWillReload()
{
    DirectoryModel *model = activeModel();
    // Tabs that were active earlier stay connected, and a reload of theirs must not release the
    // rows on show.
    if (sender() != model)
        return;
    // The same choices as reloadViews() makes once the folder is read (a reload always
    // ends with the folder, never a virtual list).
    const bool byName = !model->isFlat() && m_shownNamesUnique;
    // Matching by name makes sense within one folder alone: a notes.txt in another folder is a
    // different file. When names are not unique, the match is not by name and the folder does not
    // matter.
    const bool sameItems = !byName || model->directoryURL() == m_shownFolder;
    const SelectionCarry::Rows rows = shownSelection();
    // Without this, counts left by an earlier reload would make reloadViews() expect marks from
    // one that carried nothing.
    m_carried.reset();
    if (sameItems
        && (!rows.list.isEmpty() || !rows.icons.isEmpty() || rows.listCurrent >= 0
            || rows.iconCurrent >= 0)) {
        auto carry = std::make_shared<SelectionCarry>(m_itemModel->items(), rows, byName);
        // The counts are kept so that reloadViews() can tell whether selected items have
        // disappeared; the old rows will be gone by then.
        m_carried = Carried{carry->listCount(), carry->iconCount()};
        // The function shares ownership of the carry, which therefore lives until the model drops
        // the function.
        model->markNextListing(
            [carry](const QList<FileItem> &listing) { return carry->marksFor(listing); });
    }
    // The model holds the listing too and frees it when it lets go in turn.
    (void)m_itemModel->releaseRows();
}

void FilePaneViewController::reloadViews()
{
    // The listing may have been read again: keep what each view had selected, by
    // identity. Rows are read before the reset, which clears them; a folder read again
    // has had them taken already (listingWillReload), its old rows let go.
    DirectoryModel *model = activeModel();
    // Taken and cleared in one step, so a record made for one reload cannot be applied to the next
    // change as well.
    const std::optional<Carried> carried = std::exchange(m_carried, std::nullopt);
    const SelectionCarry::Rows before = carried ? SelectionCarry::Rows() : shownSelection();

    // Names are unique within one folder's listing; flat views and recent files hold
    // paths from several folders, and another folder's names mean other items.
    const QUrl folder = model->directoryURL();
    // This describes the new listing, while m_shownNamesUnique still describes the one on show.
    // Names may be compared if both are plain folders: going from a flat view to a plain folder
    // gives byName false.
    const bool namesUnique = !model->isVirtual() && !model->isFlat();
    const bool byName = namesUnique && m_shownNamesUnique;
    // False when both listings are plain and the folder differs: from /a to /b nothing is carried
    // over. The shown folder and flag are updated after this test, and before the early return
    // below, so the next call compares with what is then on show.
    const bool sameItems = !byName || folder == m_shownFolder;
    m_shownFolder = folder;
    m_shownNamesUnique = namesUnique;

    // The old rows are kept, because carryOver() needs them to find the same items among the new
    // ones; they are discarded once the last lookup is done.
    FileItemRows previous = m_itemModel->reload(model->items());
    const FileItemRows &items = m_itemModel->items();
    SelectionCarry::Rows now;
    qsizetype listBefore = 0, iconsBefore = 0;
    if (carried) {
        // The marks were made for the listing while it was read; rowsOf() turns them into row
        // numbers in the order now shown.
        now = SelectionCarry::rowsOf(items, model->takeListingMarks());
        listBefore = carried->list;
        iconsBefore = carried->icons;
    } else {
        if (!sameItems
            || (before.list.isEmpty() && before.icons.isEmpty() && before.listCurrent < 0
                && before.iconCurrent < 0)) {
            PaneItemModel::discard(std::move(previous));
            return;
        }
        now.list = RowSelection::carryOver(previous, items, before.list, byName);
        now.icons = RowSelection::carryOver(previous, items, before.icons, byName);
        // Looks up a single row, for the current item. An item that is gone gives an empty list
        // and so -1, which leaves the view without a restored current row.
        auto carried = [&](int row) {
            const QList<int> rows = RowSelection::carryOver(previous, items, {row}, byName);
            return rows.isEmpty() ? -1 : rows.first();
        };
        now.listCurrent = before.listCurrent >= 0 ? carried(before.listCurrent) : -1;
        now.iconCurrent = before.iconCurrent >= 0 ? carried(before.iconCurrent) : -1;
        listBefore = before.list.size();
        iconsBefore = before.icons.size();
    }
    PaneItemModel::discard(std::move(previous));
    restoreSelection(now);
    // Selected items that are gone shrink the selection: the preview must hear of it.
    const bool shrank = m_viewMode == PaneViewMode::list
                            ? now.list.size() != listBefore
                            : m_viewMode == PaneViewMode::icons && now.icons.size() != iconsBefore;
    // restoreSelection() blocks the selection models' signals, so the loss has to be reported
    // here. With rows 2 and 5 selected and the item at row 2 deleted, one selected row remains
    // against two before, and listeners are told. The status label is left to refresh(), which
    // updates it next. In column mode the test is false.
    if (shrank) {
        if (m_delegate)
            m_delegate->paneSelectionDidChange(this);
        Q_EMIT selectionChanged();
    }
}

// Signals are blocked because putting back the same items is not a change of selection by the
// user; selectionDidChange() would otherwise run for it. A row of -1 leaves the current index as
// it is.
void FilePaneViewController::restoreSelection(const SelectionCarry::Rows &rows)
{
    const QSignalBlocker blockList(m_tableView->selectionModel());
    const QSignalBlocker blockIcons(m_collectionView->selectionModel());
    // NoUpdate moves the keyboard position without selecting anything; the selection itself is
    // replaced separately below, since the current item need not be a selected one.
    if (rows.listCurrent >= 0)
        m_tableView->selectionModel()->setCurrentIndex(m_itemModel->index(rows.listCurrent, 0),
                                                       QItemSelectionModel::NoUpdate);
    if (rows.iconCurrent >= 0)
        m_collectionView->selectionModel()->setCurrentIndex(m_itemModel->index(rows.iconCurrent, 0),
                                                            QItemSelectionModel::NoUpdate);
    // Runs of rows become one range each (merging row by row is quadratic).
    RowSelection::replaceSelection(m_tableView->selectionModel(),
                                   RowSelection::rangesFor(m_itemModel, rows.list,
                                                           PaneItemModel::columnCount_ - 1));
    // Icons are selected in column 0 alone, whereas the list's ranges above reach to the last
    // column so that whole rows are highlighted.
    RowSelection::replaceSelection(m_collectionView->selectionModel(),
                                   RowSelection::rangesFor(m_itemModel, rows.icons, 0));
    // The views do not hear the blocked signals, so they have to be told to repaint.
    m_tableView->viewport()->update();
    m_collectionView->viewport()->update();
}

// The first size to arrive repaints at once and starts the timer. If two more land before it
// fires, they just set the flag, and the timeout repaints once for both: three arrivals, two
// repaints.
void FilePaneViewController::folderSizesArrived()
{
    // Sizes skipped in another mode are not lost from view: setViewMode() redraws when the list
    // comes back.
    if (m_viewMode != PaneViewMode::list)
        return;
    // Sizes land one folder at a time, dozens a second while the folders of a listing
    // just shown are summed, and each repaint costs the window a few milliseconds: the
    // ones that land within an interval of a repaint join the next. Only the size column
    // shows them.
    if (m_sizeRedraw.isActive()) {
        m_sizesPending = true;
        return;
    }
    const int column = PaneItemModel::sizeColumn;
    QWidget *viewport = m_tableView->viewport();
    // The position is in viewport coordinates and so follows horizontal scrolling; the full height
    // is used because any visible row may have received a size.
    viewport->update(QRect(m_tableView->columnViewportPosition(column), 0,
                           m_tableView->columnWidth(column), viewport->height()));
    m_sizeRedraw.start();
}

// The two arguments are positions in the listing, not rows on screen, so the visible rows are
// converted with positionOf() before they are compared.
void FilePaneViewController::labelsDidArrive(qsizetype first, qsizetype last)
{
    DirectoryModel *model = activeModel();
    if (sender() != model)
        return;
    // The shown rows share the records the labels were written into: a repaint shows them.
    // A large folder's labels come in batches, ten a second while it is read, and most
    // of them for rows far from the screen: a batch repaints only a view that shows one
    // of its rows. The column view reads the file system, not these rows.
    QAbstractItemView *view = nullptr;
    if (m_viewMode == PaneViewMode::list)
        view = m_tableView;
    else if (m_viewMode == PaneViewMode::icons)
        view = m_collectionView;
    const FileItemRows &rows = m_itemModel->items();
    if (!view || rows.isEmpty())
        return;
    // Positions mean nothing across two different listings, so the range test below cannot be used
    // and the redraw is unconditional.
    if (!rows.sharesListingWith(model->items())) {
        m_itemModel->redraw();
        return;
    }
    // The corners' rows, where a corner shows a row; else the ends, which reach further.
    const QRect area = view->viewport()->rect();
    // A corner can fall on empty space, below a short list or between icons; the index is then
    // invalid and the first or last row takes its place. That can cause a needless redraw but not
    // a missed one for that corner.
    const QModelIndex top = view->indexAt(area.topLeft());
    const QModelIndex bottom = view->indexAt(area.bottomRight());
    // The two ranges are tested for overlap. With 40 to 70 visible, a batch of 50 to 99 redraws,
    // as 50 <= 70 and 99 >= 40; a batch of 100 to 149 does not, as 100 > 70.
    const qsizetype from = rows.positionOf(top.isValid() ? top.row() : 0);
    const qsizetype to = rows.positionOf(bottom.isValid() ? bottom.row() : rows.size() - 1);
    if (first <= to && last >= from)
        m_itemModel->redraw();
}

// Titles are the last part of each tab's path: /srv/data/ is cleaned to /srv/data, and the text
// after the last slash is data. The root has nothing after its slash and is shown whole. The
// navigation buttons are updated here as well, since each tab has its own history.
void FilePaneViewController::refreshTabBar()
{
    updateNavButtons();
    QStringList titles;
    for (const PaneTabPtr &tab : std::as_const(m_tabs)) {
        const QUrl url = tab->model()->directoryURL();
        // A tab without a folder gets a dash, so the titles still match m_tabs index by index.
        if (url.isEmpty()) {
            titles << QStringLiteral("\u2014");
            continue;
        }
        const QString path = QDir::cleanPath(PathCodec::fromUrl(url));
        titles << (path == QLatin1String("/")
                       ? path
                       : PathCodec::displayName(path.mid(path.lastIndexOf('/') + 1)));
    }
    m_tabBar->update(titles, m_activeTabIndex);
}

void FilePaneViewController::updateNavButtons()
{
    const PaneTabPtr &tab = m_tabs[m_activeTabIndex];
    m_backButton->setEnabled(!tab->backHistory.isEmpty());
    m_forwardButton->setEnabled(!tab->forwardHistory.isEmpty());
}

// Builds the text from its arguments alone. In English, 3 items with 1 selected and no byte count
// give "3 items · 1 selected"; with nothing selected that part is left out. Zero items take the
// plural.
QString FilePaneViewController::statusText(qsizetype items, qsizetype selected,
                                           std::optional<qint64> availableBytes)
{
    QString text = QString::number(items) + QLatin1Char(' ')
                   + (items == 1 ? L10n::tr(QStringLiteral("elemento"), QStringLiteral("item"))
                                 : L10n::tr(QStringLiteral("elementos"), QStringLiteral("items")));
    const QString dot = QStringLiteral(" \u00b7 ");
    if (selected > 0)
        text += dot + QString::number(selected) + QLatin1Char(' ')
                + (selected == 1
                       ? L10n::tr(QStringLiteral("seleccionado"), QStringLiteral("selected"))
                       : L10n::tr(QStringLiteral("seleccionados"), QStringLiteral("selected")));
    if (availableBytes)
        text += dot + TransferRowView::formatByteCount(*availableBytes) + QLatin1Char(' ')
                + L10n::tr(QStringLiteral("disponibles"), QStringLiteral("available"));
    return text;
}

QString FilePaneViewController::statusText() const
{
    return m_statusLabel->text();
}

void FilePaneViewController::updateStatus()
{
    std::optional<qint64> available;
    struct statvfs fs;
    // The space is that of the file system holding the folder. If the path is empty or statvfs()
    // fails, the value stays unset and the text simply omits it.
    const QString folder = PathCodec::fromUrl(directoryURL());
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // before multiplying: 1,000,000 blocks of 4096 bytes make 4,096,000,000, too much for a signed
    // 32-bit integer.
    if (!folder.isEmpty() && ::statvfs(PathCodec::encode(folder).constData(), &fs) == 0)
        available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    QString text = statusText(activeModel()->items().size(), selectedCount(), available);
    // The item count alone would look like the full total, so a flat view cut at its limit says
    // so, with the number grouped in the manner of the interface's language.
    if (activeModel()->isCutAtLimit()) {
        const QString limit = QLocale(L10n::isSpanish() ? QLocale::Spanish : QLocale::English)
                                  .toString(DirectoryModel::flatLimit);
        text += QStringLiteral(" \u00b7 ")
                + L10n::tr(QStringLiteral("vista plana limitada a %1 elementos"),
                           QStringLiteral("flat view limited to %1 items"))
                      .arg(limit);
    }
    m_statusLabel->setText(text);
}

// Copies the header's order to the active model without sorting; callers follow up with a reload
// or reapply. The header belongs to the pane, not to a tab, so once a column is chosen, each tab
// takes that order when it becomes active.
void FilePaneViewController::applySortDescriptors()
{
    const QHeaderView *header = m_tableView->header();
    const int column = header->sortIndicatorSection();
    DirectoryModel *model = activeModel();
    switch (column) {
    case PaneItemModel::nameColumn:
        model->setSortKey(DirectoryModel::SortKey::name);
        break;
    case PaneItemModel::sizeColumn:
        model->setSortKey(DirectoryModel::SortKey::size);
        break;
    case PaneItemModel::dateColumn:
        model->setSortKey(DirectoryModel::SortKey::date);
        break;
    default:
        return; // no order chosen yet: the model keeps its own
    }
    model->setSortAscending(header->sortIndicatorOrder() == Qt::AscendingOrder);
}

// The arguments are not needed, as applySortDescriptors() reads the header, which already holds
// the new order.
void FilePaneViewController::sortIndicatorChanged(int, Qt::SortOrder)
{
    applySortDescriptors();
    reapplyOrReload(activeModel());
}

// The text is stored first, because both a reapply and a fresh read work with the model's current
// filter. On a recent-files list with a known folder, filtering returns the tab to that folder.
void FilePaneViewController::setFilterText(const QString &text)
{
    DirectoryModel *model = activeModel();
    model->setFilterText(text);
    reapplyOrReload(model);
}

// Changes just the pane's look as active or not; it neither moves the focus nor informs the
// delegate.
void FilePaneViewController::setActive(bool active)
{
    m_active = active;
    m_pathBar->setActive(active);
}

void FilePaneViewController::setViewMode(PaneViewMode mode)
{
    if (mode == m_viewMode)
        return;
    // Set first: currentView(), updateStatus() and the selection handlers all decide by this
    // value.
    m_viewMode = mode;
    const int id = mode == PaneViewMode::list ? 0 : (mode == PaneViewMode::icons ? 1 : 2);
    m_viewModeButtons->button(id)->setChecked(true);
    // The columns are not kept up to date while another view is on show, so they start afresh from
    // the current folder.
    if (mode == PaneViewMode::columns)
        m_browserView->setRootURL(directoryURL());
    // The page must be on top before the focus call at the end, since a hidden view cannot take
    // the keyboard.
    m_viewStack->setCurrentIndex(id);
    setFocusProxy(currentView());
    // Label and size updates are skipped for views that are not on show, so the one coming up may
    // have old drawings to replace.
    m_itemModel->redraw();
    // The selected count is the new view's.
    updateStatus();
    if (isVisible())
        currentView()->setFocus(Qt::OtherFocusReason);
}

// For use after a tab switch. A pane that is not visible is left alone, so it does not claim the
// keyboard.
void FilePaneViewController::focusCurrentView()
{
    if (isVisible())
        currentView()->setFocus(Qt::OtherFocusReason);
}

// Copies the records of the visible view's selection. Rows index the active model's items, which
// holds as long as the item model shows that same listing; the columns keep their own items and
// answer for themselves.
QList<FileItem> FilePaneViewController::selectedItems() const
{
    QList<FileItem> result;
    const FileItemRows &items = activeModel()->items();
    QList<int> rows;
    switch (m_viewMode) {
    case PaneViewMode::list:
        rows = RowSelection::selectedRows(m_tableView->selectionModel(), int(items.size()));
        break;
    case PaneViewMode::icons:
        rows = RowSelection::selectedRows(m_collectionView->selectionModel(), int(items.size()));
        break;
    case PaneViewMode::columns:
        return m_browserView->selectedItems();
    }
    result.reserve(rows.size());
    for (int row : std::as_const(rows))
        result.append(items[row]);
    return result;
}

// Gives one selected item without copying the others, except in column mode. If selectedRows()
// returns 3, 7, 9, index 1 gives the item at row 7 and index 3 gives nullopt, so a caller can
// count up from 0 until nothing comes back.
std::optional<FileItem> FilePaneViewController::selectedItem(qsizetype index) const
{
    if (index < 0)
        return std::nullopt;
    const FileItemRows &items = activeModel()->items();
    const int rowCount = int(items.size());
    const QItemSelectionModel *selection = nullptr;
    switch (m_viewMode) {
    case PaneViewMode::list:
        selection = m_tableView->selectionModel();
        break;
    case PaneViewMode::icons:
        selection = m_collectionView->selectionModel();
        break;
    case PaneViewMode::columns: {
        const QList<FileItem> selected = m_browserView->selectedItems();
        if (index < selected.size())
            return selected.at(index);
        return std::nullopt;
    }
    }
    int row = -1;
    // The first item has its own lookup, which spares building the whole row list after, say,
    // Select All.
    if (index == 0) {
        row = RowSelection::firstSelectedRow(selection, rowCount);
    } else {
        const QList<int> rows = RowSelection::selectedRows(selection, rowCount);
        row = index < rows.size() ? rows.at(index) : -1;
    }
    if (row < 0)
        return std::nullopt;
    return items[row];
}

qsizetype FilePaneViewController::selectedCount() const
{
    // Counted without copying a record per selected row (every row, after Select All).
    const int rows = int(activeModel()->items().size());
    switch (m_viewMode) {
    case PaneViewMode::list:
        return RowSelection::selectedRowCount(m_tableView->selectionModel(), rows);
    case PaneViewMode::icons:
        return RowSelection::selectedRowCount(m_collectionView->selectionModel(), rows);
    case PaneViewMode::columns:
        return m_browserView->selectedItems().size();
    }
    return 0;
}

// Called for changes in the visible view and for clicks in the columns. The label is updated
// first, so a listener that reads statusText() sees the new count.
void FilePaneViewController::selectionDidChange()
{
    updateStatus();
    if (m_delegate)
        m_delegate->paneSelectionDidChange(this);
    Q_EMIT selectionChanged();
}

// Replaces the list's selection with this one row across all columns and makes it current; the
// icon view's selection is untouched. The row must exist, which showDirectory() checks by testing
// for an empty listing.
void FilePaneViewController::selectListRow(int row)
{
    const QModelIndex index = m_itemModel->index(row, 0);
    m_tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                              | QItemSelectionModel::Rows);
    m_tableView->scrollTo(index);
}

// Passes the news on without marking this pane active; that takes a separate call to setActive().
// Without a delegate, nothing happens.
void FilePaneViewController::paneViewDidTakeFocus()
{
    if (m_delegate)
        m_delegate->paneDidBecomeActive(this);
}
