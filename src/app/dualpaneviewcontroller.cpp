/*
 * Arranges two file panes, their sidebars, a preview column and a command bar, and routes commands
 * and pane events between them. The widgets are created once and move between the splitters and a
 * hidden holder; loadView builds the tree, and rebuildLayout empties and refills the splitters
 * whenever a visibility flag changes. Divider drags come back through constrainDivider, while the
 * default positions are set directly as sizes. The active pane is the shared state that the
 * preview, the commands and the focus follow, and paneDidBecomeActive is where it changes.
 */
#include "app/dualpaneviewcontroller.h"

#include "app/airdropsharing.h"
#include "app/dividersplitter.h"
#include "app/sidebarviewcontroller.h"
#include "commands/commandbarview.h"
#include "commands/commandeditorwindowcontroller.h"
#include "commands/commandstore.h"
#include "model/directorymodel.h"
#include "model/l10n.h"
#include "model/settings.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/previewwidget.h"
#include "platform/pathcodec.h"
#include "platform/volumesource.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {
const char *const toggleSidebarAction = "toggleSidebar:";
const char *const toggleSinglePaneAction = "toggleSinglePane:";
const char *const togglePreviewAction = "togglePreview:";

// Halves go away from zero, as the divider positions are whole pixels.
int centredPosition(int width, int thickness)
{
    return int(std::lround((width - thickness) * 0.5));
}
} // namespace

DualPaneViewController::DualPaneViewController(QWidget *parent)
    : QWidget(parent), m_leftPane(new FilePaneViewController),
      m_rightPane(new FilePaneViewController), m_activePane(m_leftPane),
      m_leftSidebar(new SidebarViewController), m_rightSidebar(new SidebarViewController)
{
    // Until the view is built every child waits in the hidden holder, owned by us.
    m_parking = new QWidget(this);
    m_parking->hide();
    for (QWidget *w :
         {static_cast<QWidget *>(m_leftPane), static_cast<QWidget *>(m_rightPane),
          static_cast<QWidget *>(m_leftSidebar), static_cast<QWidget *>(m_rightSidebar)})
        w->setParent(m_parking);
    resize(1240, 720);
    // A share unmounted by its file-system service takes its folders with it without a
    // word to their watchers: every tab showing one moves to the nearest folder left.
    m_mountPoints = mountPoints();
    connect(&VolumeSource::shared(), &VolumeSource::changed, this, [this] {
        const QStringList now = mountPoints();
        // Walks the old list, since only a mount point that was there before can have gone; new
        // ones need nothing. Tabs of a pane out of the layout are told as well.
        for (const QString &point : std::as_const(m_mountPoints)) {
            if (now.contains(point))
                continue;
            for (FilePaneViewController *pane : {m_leftPane, m_rightPane})
                for (const PaneTabPtr &tab : pane->tabs())
                    tab->model()->mountWentAway(point);
        }
        // Replaced only after the comparison, so that the next change is measured against this
        // state.
        m_mountPoints = now;
    });
}

QStringList DualPaneViewController::mountPoints()
{
    QStringList points;
    for (const MountedVolume &volume : VolumeSource::shared().volumes())
        points << PathCodec::fromUrl(volume.url);
    return points;
}

// Nothing is deleted by hand: the widgets are children of this one, directly or through the
// holder, the splitters and the other containers, and go with it.
DualPaneViewController::~DualPaneViewController() = default;

// Null until loadView has run. The conversion to QWidget needs the full DividerSplitter type,
// which the header only declares.
QWidget *DualPaneViewController::outerSplitView() const
{
    return m_outerSplit;
}

QWidget *DualPaneViewController::innerSplitView() const
{
    return m_splitView;
}

int DualPaneViewController::outerArrangedCount() const
{
    return m_outerSplit ? m_outerSplit->count() : 0;
}

int DualPaneViewController::innerArrangedCount() const
{
    return m_splitView ? m_splitView->count() : 0;
}

bool DualPaneViewController::isArranged(const QWidget *view) const
{
    // A view counts as arranged when it is not in the holder, so the answer means something only
    // for the widgets that park moves there. Before loadView nothing is arranged.
    return view && m_viewLoaded && view->parentWidget() != m_parking;
}

void DualPaneViewController::loadView()
{
    if (m_viewLoaded)
        return;
    // Set before anything is built, so that a nested call returns at once and does not build a
    // second tree.
    m_viewLoaded = true;

    // Inner split: the panes side by side.
    m_splitView = new DividerSplitter(Qt::Horizontal);
    m_splitView->setRule([this](int d, int p) { return constrainDivider(m_splitView, d, p); });
    m_splitView->addWidget(m_leftPane);
    m_splitView->addWidget(m_rightPane);
    for (FilePaneViewController *pane : {m_leftPane, m_rightPane}) {
        pane->setMinimumWidth(1); // the divider rule keeps panes wide, not the widget
        pane->setDelegate(this);
    }

    // Outer split: the sidebars around the inner split.
    m_outerSplit = new DividerSplitter(Qt::Horizontal);
    m_outerSplit->setRule([this](int d, int p) { return constrainDivider(m_outerSplit, d, p); });
    m_leftSidebar->setDelegate(this);
    m_rightSidebar->setDelegate(this);
    // As with the panes, a larger minimum of the widget would make QSplitter stop a drag before
    // constrainDivider's own limits are reached.
    m_leftSidebar->setMinimumWidth(1);
    m_rightSidebar->setMinimumWidth(1);
    m_splitView->setMinimumWidth(1);
    // Sidebars that start hidden stay in the holder until rebuildLayout fetches them. The order of
    // the addWidget calls is the order from left to right.
    if (m_sidebarStartsVisible) {
        m_outerSplit->addWidget(m_leftSidebar);
        m_isSidebarVisible = true;
    }
    m_outerSplit->addWidget(m_splitView);
    if (m_sidebarStartsVisible)
        m_outerSplit->addWidget(m_rightSidebar);
    // Only the inner split stretches, so widening the window gives the extra room to the panes and
    // the sidebars keep their width.
    for (int i = 0; i < m_outerSplit->count(); ++i)
        m_outerSplit->setStretchFactor(i, m_outerSplit->widget(i) == m_splitView ? 1 : 0);

    // Preview column: framed, with the preview and the placeholder in one cell.
    auto *overlay = new QFrame;
    overlay->setObjectName(QStringLiteral("previewColumn"));
    overlay->setFrameShape(QFrame::StyledPanel);
    overlay->setAutoFillBackground(true);
    overlay->setFixedWidth(previewWidth);
    m_previewOverlay = overlay;
    m_previewView = new PreviewWidget;
    m_previewPlaceholder = new QLabel(
        L10n::tr(QStringLiteral("Selecciona un archivo para previsualizarlo"),
                 QStringLiteral("Select a file to preview it")));
    QFont placeholderFont = m_previewPlaceholder->font();
    placeholderFont.setPointSize(12);
    m_previewPlaceholder->setFont(placeholderFont);
    m_previewPlaceholder->setAlignment(Qt::AlignCenter);
    m_previewPlaceholder->setWordWrap(true);
    m_previewPlaceholder->setMaximumWidth(previewWidth - 20);
    m_previewPlaceholder->setForegroundRole(QPalette::PlaceholderText);
    auto *overlayLayout = new QGridLayout(overlay);
    overlayLayout->setContentsMargins(10, 10, 10, 10);
    overlayLayout->addWidget(m_previewView, 0, 0);
    overlayLayout->addWidget(m_previewPlaceholder, 0, 0, Qt::AlignCenter);
    // The preview and the placeholder share a cell, so only one may be visible at a time;
    // updatePreview switches between them once the column is shown.
    m_previewView->hide();
    overlay->hide();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_outerSplit, 1);
    row->addWidget(overlay);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row, 1);
    // The slot and its layout exist only when the flag is set at this moment. setCommandBar checks
    // the same flag before using them, so it must not be turned on once the view is built.
    if (m_showsCommandBar) {
        // The bar runs under the preview column too.
        m_commandBarSlot = new QWidget;
        m_commandBarLayout = new QVBoxLayout(m_commandBarSlot);
        m_commandBarLayout->setContentsMargins(0, 0, 0, 0);
        m_commandBarSlot->hide();
        column->addWidget(m_commandBarSlot);
        installCommandBar();
    }

    m_leftPane->setDirectoryURL(AppSettings::leftStartURL());
    m_rightPane->setDirectoryURL(AppSettings::rightStartURL());
    // Matches m_activePane, which the constructor set to the left pane.
    m_leftPane->setActive(true);
    m_rightPane->setActive(false);
}

void DualPaneViewController::installCommandBar()
{
    auto *bar = new CommandBarView;
    // A stored callback is not disconnected when this object dies, as a signal connection would
    // be; the guarded pointer turns null instead.
    QPointer<DualPaneViewController> self(this);
    bar->onRun = [self](const CustomCommand &command) {
        if (!self)
            return;
        // The panes are looked up when a command runs, not when the bar is installed, so the
        // command works on whichever pane is active by then.
        FilePaneViewController *active = self->activePane();
        FilePaneViewController *other = self->otherPane(active);
        QStringList files;
        for (const FileItem &item : active->selectedItems())
            files.append(item.path());
        CommandStore::run(command, active->directoryURL(), other->directoryURL(), files);
    };
    bar->onEdit = [] { CommandEditorWindowController::shared().showWindow(); };
    m_commandBar = bar;
    m_commandBarLayout->addWidget(bar);
    m_commandBarSlot->show();
}

void DualPaneViewController::setCommandBar(QWidget *bar)
{
    // The slot and the layout used below are created there.
    loadView();
    if (!m_showsCommandBar || !bar)
        return;
    // Deleted from the event loop, because the old bar may still be running the handler that led
    // here.
    if (m_commandBar)
        m_commandBar->deleteLater();
    m_commandBar = bar;
    m_commandBarLayout->addWidget(bar);
    m_commandBarSlot->show();
}

void DualPaneViewController::showEvent(QShowEvent *event)
{
    loadView();
    QWidget::showEvent(event);
    // The first appearance, or one with a pane squeezed narrower than a pane may be.
    const bool narrow = (isArranged(m_leftPane) && m_leftPane->width() < minimumPaneWidth)
                        || (isArranged(m_rightPane) && m_rightPane->width() < minimumPaneWidth);
    // Later appearances keep the divider positions the user chose.
    if (m_didCenterDivider && !narrow)
        return;
    m_didCenterDivider = true;
    // Makes the layout hand out its sizes now; the two calls below compute from the splitters'
    // current widths.
    if (layout())
        layout()->activate();
    positionSidebarDividers();
    centerInnerDivider();
}

void DualPaneViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resize events can arrive before the view is built, and in single-pane mode the parked pane
    // has no width to recover.
    if (!m_splitView || m_isSinglePane)
        return;
    // Recovers a pane that the layout squeezed to nothing.
    if (m_splitView->width() > 600 && (m_leftPane->width() < 1 || m_rightPane->width() < 1))
        centerInnerDivider();
}

// Reparenting takes the view out of its splitter at once, which is what ends the loops in
// rebuildLayout. Qt also hides a widget whose parent changes, so a view put back must be shown
// again.
void DualPaneViewController::park(QWidget *view)
{
    view->setParent(m_parking);
}

// Rebuilds both splitters from the visibility flags. It takes everything out first and adds back
// what is wanted, so the order is right whatever was arranged before; the dividers return to their
// default positions.
void DualPaneViewController::rebuildLayout()
{
    loadView();
    // Asked before parking, because the reparenting below takes the focus away from the pane.
    const bool hadFocus = m_activePane->isAncestorOf(QApplication::focusWidget());
    while (m_outerSplit->count() > 0)
        park(m_outerSplit->widget(0));
    while (m_splitView->count() > 0)
        park(m_splitView->widget(0));

    // Both are true with two panes; in single-pane mode exactly one is. Each sidebar follows its
    // pane, so a lone right pane is shown with the right sidebar only.
    const bool showLeft = !m_isSinglePane || m_singlePaneLeft;
    const bool showRight = !m_isSinglePane || !m_singlePaneLeft;
    if (showLeft)
        m_splitView->addWidget(m_leftPane);
    if (showRight)
        m_splitView->addWidget(m_rightPane);
    if (m_isSidebarVisible && showLeft)
        m_outerSplit->addWidget(m_leftSidebar);
    m_outerSplit->addWidget(m_splitView);
    if (m_isSidebarVisible && showRight)
        m_outerSplit->addWidget(m_rightSidebar);
    for (int i = 0; i < m_outerSplit->count(); ++i) {
        m_outerSplit->setStretchFactor(i, m_outerSplit->widget(i) == m_splitView ? 1 : 0);
        m_outerSplit->widget(i)->show();
    }
    for (int i = 0; i < m_splitView->count(); ++i)
        m_splitView->widget(i)->show();

    if (layout())
        layout()->activate();
    positionSidebarDividers();
    if (!m_isSinglePane)
        centerInnerDivider();
    if (hadFocus)
        focusActivePane();

    // A second pass once the sizes are final after the event loop's own layout.
    const bool twoPanes = !m_isSinglePane;
    // Should the mode change again before this runs, the captured value does no harm:
    // centerInnerDivider acts only on a split that holds two widgets. Having this object as
    // context cancels the call if it is destroyed first.
    QTimer::singleShot(0, this, [this, twoPanes] {
        positionSidebarDividers();
        if (twoPanes)
            centerInnerDivider();
    });
}

// Gives each arranged sidebar its standard width and the inner split the rest. With a width of
// 1240, handles of 5 and both sidebars, 2 * (180 + 5) = 370 is used and the sizes are 180, 870,
// 180.
void DualPaneViewController::positionSidebarDividers()
{
    if (!m_isSidebarVisible || !m_outerSplit)
        return;
    const int total = m_outerSplit->width();
    const int t = m_outerSplit->handleWidth();
    QList<int> sizes;
    int used = 0;
    for (int i = 0; i < m_outerSplit->count(); ++i) {
        QWidget *w = m_outerSplit->widget(i);
        const bool sidebar = w == m_leftSidebar || w == m_rightSidebar;
        sizes << (sidebar ? sidebarWidth : 0);
        if (sidebar)
            used += sidebarWidth + t;
    }
    // A second loop, since the space left for the inner split is known only after every sidebar
    // has been counted. It stops at zero when the window is narrower than the sidebars.
    for (int i = 0; i < sizes.size(); ++i) {
        if (m_outerSplit->widget(i) == m_splitView)
            sizes[i] = std::max(0, total - used);
    }
    m_outerSplit->setSizes(sizes);
}

void DualPaneViewController::centerInnerDivider()
{
    if (!m_splitView)
        return;
    const int width = m_splitView->width();
    const int t = m_splitView->handleWidth();
    // For a width of 1000 and a handle of 5 the half, 497.5, rounds to 498; the right pane gets
    // the remaining 497.
    const int pos = centredPosition(width, t);
    if (m_splitView->count() == 2)
        m_splitView->setSizes({pos, std::max(0, width - t - pos)});
}

// Limits a position measured from the left edge of the given split. An inner split 1000 wide
// allows 220 to 780; in an outer split 1240 wide the left sidebar's divider may go from 140 to 300
// and the right one's from 940 to 1100.
int DualPaneViewController::constrainDivider(const DividerSplitter *split, int index,
                                             int proposed) const
{
    int minimum = 0;
    int maximum = 0;
    if (split == m_splitView) {
        minimum = minimumPaneWidth;
        maximum = split->width() - minimumPaneWidth;
    } else {
        const int width = split->width();
        // The right sidebar's divider is the last one: index 1 of three widgets, or index 0 of two
        // when only the right pane is shown. The indexOf test rules out the case of two widgets
        // with the left sidebar, where index 0 is the left divider.
        const bool rightSidebarDivider = m_isSidebarVisible && split->indexOf(m_rightSidebar) >= 0
                                         && index + 2 == split->count();
        if (rightSidebarDivider) {
            minimum = width - sidebarMaximumWidth;
            maximum = width - sidebarMinimumWidth;
        } else {
            minimum = sidebarMinimumWidth;
            maximum = sidebarMaximumWidth;
        }
    }
    // The minimum wins when the window leaves no room for both.
    int pos = proposed;
    // The order of the two checks decides a conflict: in an inner split 400 wide the limits are
    // 220 and 180, so a proposed 300 first becomes 180 and then 220.
    if (pos > maximum)
        pos = maximum;
    if (pos < minimum)
        pos = minimum;
    return pos;
}

void DualPaneViewController::toggleSidebar()
{
    m_isSidebarVisible = !m_isSidebarVisible;
    rebuildLayout();
}

void DualPaneViewController::toggleSinglePane()
{
    if (m_isSinglePane) {
        m_isSinglePane = false;
    } else {
        m_isSinglePane = true;
        // The side is fixed on entering the mode. Another pane becoming active later does not swap
        // the one shown, and otherPane still gives the parked one.
        m_singlePaneLeft = m_activePane == m_leftPane;
    }
    rebuildLayout();
    // rebuildLayout gives the focus back only if the active pane had it; here the pane takes it
    // from anywhere, provided the window is on screen.
    if (window() && window()->isVisible())
        focusActivePane();
}

void DualPaneViewController::togglePreview()
{
    loadView();
    m_isPreviewVisible = !m_isPreviewVisible;
    m_previewOverlay->setVisible(m_isPreviewVisible);
    // Lets the splitters give up or regain the column's width at once, before the preview is
    // filled.
    if (layout())
        layout()->activate();
    // The flag must already be set here, as updatePreview does nothing while the column is hidden.
    // For the same reason selection changes made meanwhile are caught up with now.
    if (m_isPreviewVisible)
        updatePreview();
    else
        m_previewView->clear();
}

void DualPaneViewController::focusActivePane()
{
    // A pane may have no current view; the focus then stays where it is.
    if (QWidget *view = m_activePane->currentView())
        view->setFocus(Qt::OtherFocusReason);
}

void DualPaneViewController::updatePreview()
{
    if (!m_isPreviewVisible)
        return;
    // Only the first item is shown: a selection of a million rows is not copied.
    if (const std::optional<FileItem> first = m_activePane->selectedItem(0)) {
        m_previewView->setItem(first->url());
        m_previewView->show();
        m_previewPlaceholder->hide();
    } else {
        m_previewView->clear();
        m_previewView->hide();
        m_previewPlaceholder->show();
    }
}

// Expects one of the two panes. The pointer changes before updatePreview, which reads the
// selection through it; both markers are set so that exactly one pane shows as active.
void DualPaneViewController::paneDidBecomeActive(FilePaneViewController *pane)
{
    m_activePane = pane;
    m_leftPane->setActive(pane == m_leftPane);
    m_rightPane->setActive(pane == m_rightPane);
    updatePreview();
}

void DualPaneViewController::paneSelectionDidChange(FilePaneViewController *pane)
{
    // A selection change in the other pane must not replace the preview of the active one.
    if (pane == m_activePane)
        updatePreview();
}

FilePaneViewController *DualPaneViewController::otherPane(FilePaneViewController *pane)
{
    return pane == m_leftPane ? m_rightPane : m_leftPane;
}

FilePaneViewController *DualPaneViewController::pairedPane(SidebarViewController *sidebar) const
{
    // Any sidebar but the right one is paired with the left pane.
    return sidebar == m_rightSidebar ? m_rightPane : m_leftPane;
}

void DualPaneViewController::sidebarDidSelect(SidebarViewController *sidebar, const QUrl &url)
{
    FilePaneViewController *pane = pairedPane(sidebar);
    pane->navigate(url);
    // With the window hidden only the folder changes; the focus and the active pane stay as they
    // were.
    if (window() && window()->isVisible()) {
        if (QWidget *view = pane->currentView())
            view->setFocus(Qt::OtherFocusReason);
        // A pane learns of its focus through its own views; make sure of the marker.
        if (m_activePane != pane)
            paneDidBecomeActive(pane);
    }
}

void DualPaneViewController::sidebarDidSelectRecents(SidebarViewController *sidebar)
{
    pairedPane(sidebar)->showRecents();
}

void DualPaneViewController::sidebarDidSelectAirDrop(SidebarViewController *sidebar)
{
    QList<QUrl> urls;
    // Takes the selection of the pane beside the clicked sidebar, which need not be the active
    // pane.
    for (const FileItem &item : pairedPane(sidebar)->selectedItems())
        urls << item.url();
    AirDropSharing::share(urls, this);
}

// The container's own three actions are handled here and always count as done; for any other the
// result is the active pane's answer.
bool DualPaneViewController::performAction(const QString &action)
{
    if (action == QLatin1String(toggleSidebarAction))
        toggleSidebar();
    else if (action == QLatin1String(toggleSinglePaneAction))
        toggleSinglePane();
    else if (action == QLatin1String(togglePreviewAction))
        togglePreview();
    else
        return forwardToActivePane(action);
    return true;
}

// Pane commands reach the active pane also when the focus is elsewhere in the container
// (a sidebar, the path bar, the menu bar).
bool DualPaneViewController::forwardToActivePane(const QString &action)
{
    FilePaneViewController *pane = activePane();
    return pane && pane->performAction(action);
}

// The container's own toggles are always available. The caller may pass null for checked, and the
// single-pane action leaves it untouched even when given.
std::optional<bool> DualPaneViewController::validateAction(const QString &action, bool *checked)
{
    if (action == QLatin1String(togglePreviewAction)) {
        if (checked)
            *checked = m_isPreviewVisible;
        return true;
    }
    if (action == QLatin1String(toggleSidebarAction)) {
        if (checked)
            *checked = m_isSidebarVisible;
        return true;
    }
    if (action == QLatin1String(toggleSinglePaneAction))
        return true;
    if (FilePaneViewController *pane = activePane())
        return pane->validateAction(action, checked);
    return std::nullopt;
}
