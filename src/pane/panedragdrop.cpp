/*
 * Filters the events of the views' viewports and turns a drag into a target folder, an operation
 * and finally a queued transfer. Each position passes through evaluate(), which reads the URLs,
 * finds the folder, applies the refusals and picks copy or move. The drop goes through it once
 * more, so the outline shown and the transfer made follow the same rules. A view takes part once
 * hookView() has registered it. The outgoing direction is separate: it packs URLs or paths into a
 * URI list kept as bytes.
 */
#include "pane/panedragdrop.h"

#include "model/directorymodel.h"
#include "pane/browsermodel.h"
#include "pane/filepanedelegate.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneactions.h"
#include "pane/panebrowserview.h"
#include "pane/panecollectionview.h"
#include "pane/panetableview.h"
#include "pane/panetransfers.h"
#include "platform/pathcodec.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>

#include <sys/stat.h>

namespace {

// Paths are compared as text below, so they need one spelling: "/a/b/" and "/a//b" both become
// "/a/b". Links are not resolved.
QString cleanPath(const QUrl &url)
{
    return QDir::cleanPath(PathCodec::fromUrl(url));
}

// "/a/b" gives "/a". For "/a" the slash is at 0 and for text without a slash the index is -1; both
// give "/".
QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Nothing when the path cannot be read, which callers must keep apart from a different device.
std::optional<dev_t> deviceOf(const QString &path, bool followLink)
{
    struct stat st;
    const QByteArray native = PathCodec::encode(path);
    const int rc = followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (rc != 0)
        return std::nullopt;
    return st.st_dev;
}

} // namespace

PaneDragDrop::PaneDragDrop(FilePaneViewController *pane) : QObject(pane), m_pane(pane)
{
    hookView(pane->tableView());
    hookView(pane->collectionView());
    // The column view makes its columns as folders open; each is hooked once it shows.
    QWidget *columns = pane->browserView()->viewport();
    // Kept apart from m_views because it is the container of the columns, not the viewport of one.
    m_columnsViewport = columns;
    columns->installEventFilter(this);
    // Columns that already exist may have sent their ChildPolished event before the filter was
    // installed, so they are hooked by hand.
    const QList<QAbstractItemView *> existing =
        columns->findChildren<QAbstractItemView *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAbstractItemView *column : existing)
        hookView(column);
}

void PaneDragDrop::hookView(QAbstractItemView *view)
{
    // A second filter and list entry for the same view is avoided, so calling this again does no
    // harm. Deleted columns leave null entries behind, which match no view.
    for (const QPointer<QAbstractItemView> &known : std::as_const(m_views))
        if (known == view)
            return;
    m_views.append(view);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    // Qt's own indicator is off because showHighlight() draws the outline.
    view->setDropIndicatorShown(false);
    view->viewport()->setAcceptDrops(true);
    // Drag events arrive at the viewport, not at the view, so the filter sits there and sees them
    // before the view does.
    view->viewport()->installEventFilter(this);
}

QAbstractItemView *PaneDragDrop::viewOf(QObject *viewport) const
{
    for (const QPointer<QAbstractItemView> &view : m_views)
        if (view && view->viewport() == viewport)
            return view;
    return nullptr;
}

QList<QUrl> PaneDragDrop::draggedURLs(const QMimeData *data)
{
    QList<QUrl> urls;
    // Null data counts as a drag without files, and evaluate() then ignores it.
    if (!data || !data->hasUrls())
        return urls;
    // Made again from the bytes the URIs carry, so that an item named by another program
    // compares equal to the same item listed here.
    const QList<QUrl> all = data->urls();
    for (const QUrl &url : all) {
        const QString path = PathCodec::fromUrl(url);
        // A URL that yields no path is left out, so the result can be shorter than the list
        // carried.
        if (!path.isEmpty())
            urls.append(PathCodec::toUrl(path));
    }
    return urls;
}

namespace {
// A URI list kept as the bytes it was written as. QMimeData::setData would parse every
// line into a QUrl at once, seconds for a drag of a few hundred thousand items; here
// the URLs are made only if a reader asks for them.
class UriListData : public QMimeData
{
public:
    explicit UriListData(QByteArray list) : m_list(std::move(list)) {}

    QStringList formats() const override
    {
        // The bytes were never given to setData(), so the base class does not know of them.
        // Without this entry hasUrls() would answer false and a receiver would see no files.
        QStringList all = QMimeData::formats();
        if (!all.contains(uriList()))
            all.prepend(uriList());
        return all;
    }

protected:
    QVariant retrieveData(const QString &type, QMetaType preferred) const override
    {
        // QMimeData::urls() also asks here, and Qt parses the bytes into URLs at that moment.
        return type == uriList() ? QVariant(m_list) : QMimeData::retrieveData(type, preferred);
    }

private:
    static QString uriList() { return QStringLiteral("text/uri-list"); }
    QByteArray m_list;
};
} // namespace

QMimeData *PaneDragDrop::mimeDataForURLs(const QList<QUrl> &urls)
{
    // Each local item's exact bytes, percent-encoded, as other file managers read them.
    QByteArray list;
    for (const QUrl &url : urls) {
        // A URL that is not local, or gives no path, is written in its own encoded form instead of
        // being lost. Each entry ends in CR LF, as the URI list format requires.
        const QString path = url.isLocalFile() ? PathCodec::fromUrl(url) : QString();
        list += (path.isEmpty() ? url.toEncoded() : PathCodec::toUriBytes(path)) + "\r\n";
    }
    // Has no parent, so it belongs to the caller until something such as QDrag takes it over.
    return new UriListData(list);
}

QMimeData *PaneDragDrop::mimeDataForPaths(const QStringList &paths)
{
    QByteArray list;
    for (const QString &path : paths)
        list += PathCodec::toUriBytes(path) + "\r\n";
    return new UriListData(list);
}

Qt::DropAction PaneDragDrop::operationFor(Qt::KeyboardModifiers modifiers,
                                          std::optional<bool> sameFileSystem)
{
    if (modifiers & Qt::ControlModifier)
        return Qt::CopyAction;
    if (modifiers & Qt::ShiftModifier)
        return Qt::MoveAction;
    return sameFileSystem.value_or(true) ? Qt::MoveAction : Qt::CopyAction;
}

Qt::DropAction PaneDragDrop::dragOperation(const QList<QUrl> &urls, const QUrl &target,
                                           Qt::KeyboardModifiers modifiers)
{
    // A modifier settles the operation without reading the file system. The empty list must leave
    // here too, since first() below needs an item.
    if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier) || urls.isEmpty())
        return operationFor(modifiers, std::nullopt);
    // Only the first item's file system is compared; the one operation applies to all.
    const std::optional<dev_t> source = deviceOf(cleanPath(urls.first()), false);
    // The target is followed through a link because the files land where it leads; a dragged link
    // is itself the thing transferred, so its own device counts.
    const std::optional<dev_t> destination = deviceOf(cleanPath(target), true);
    std::optional<bool> same;
    // If either side is unreadable, same stays empty rather than false, and operationFor() applies
    // its default.
    if (source && destination)
        same = *source == *destination;
    return operationFor(modifiers, same);
}

// One refused item refuses the whole drop. With target /a/b, the item /a/b/x is already there,
// /a/b is the target itself, and /a contains it because "/a/b" starts with "/a/". The added slash
// matters: without it, dropping /a/b into /a/bc would look like a drop into itself. The root
// already ends in a slash and gets no second one.
bool PaneDragDrop::isRefused(const QList<QUrl> &urls, const QUrl &target)
{
    const QString targetPath = cleanPath(target);
    for (const QUrl &url : urls) {
        const QString path = cleanPath(url);
        if (parentPath(path) == targetPath || path == targetPath)
            return true;
        // Into a folder inside itself: the transfer could never do it.
        if (targetPath.startsWith(path == QLatin1String("/") ? path : path + QLatin1Char('/')))
            return true;
    }
    return false;
}

std::optional<QUrl> PaneDragDrop::dropTarget(QAbstractItemView *view, const QPoint &pos) const
{
    const QModelIndex index = view->indexAt(pos);
    if (view == m_pane->tableView() || view == m_pane->collectionView()) {
        const FileItemRows &items = m_pane->activeModel()->items();
        // The index comes from the view and the items from the pane's model; a row past the end of
        // the listing falls back to the folder shown.
        if (index.isValid() && index.row() < items.size()) {
            const FileItem &item = items[index.row()];
            // A package counts as a file here, so dropping on it targets the folder around it.
            if (item.isDirectory && !item.isPackage)
                return item.url();
        }
        return m_pane->directoryURL();
    }
    // A column: a folder row, else the folder the column lists.
    BrowserModel *model = m_pane->browserView()->browserModel();
    // A file row falls through to the column's root index, which is the folder the column lists.
    if (index.isValid())
        if (BrowserNode *node = model->nodeAt(index); node && node->isFolder())
            return node->item().url();
    if (BrowserNode *node = model->nodeAt(view->rootIndex()))
        return node->item().url();
    return std::nullopt;
}

Qt::DropAction PaneDragDrop::evaluate(QAbstractItemView *view, QDropEvent *event,
                                      std::optional<QUrl> *target) const
{
    const QList<QUrl> urls = draggedURLs(event->mimeData());
    if (urls.isEmpty())
        return Qt::IgnoreAction;
    const std::optional<QUrl> folder = dropTarget(view, event->position().toPoint());
    // Filled in even when the drop is refused afterwards, so a caller must look at the returned
    // operation too. Enter and move events pass null because they need just the operation.
    if (target)
        *target = folder;
    if (!folder || isRefused(urls, *folder))
        return Qt::IgnoreAction;
    return dragOperation(urls, *folder, event->modifiers());
}

void PaneDragDrop::accept(QAbstractItemView *view, QDropEvent *event)
{
    std::optional<QUrl> target;
    // Worked out again rather than remembered from the last move, since the modifiers at the
    // moment of the drop decide.
    const Qt::DropAction operation = evaluate(view, event, &target);
    if (operation == Qt::IgnoreAction || !target) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = draggedURLs(event->mimeData());
    FilePaneViewController *other = m_pane->delegate() ? m_pane->delegate()->otherPane(m_pane)
                                                       : nullptr;
    QPointer<FilePaneViewController> weak(m_pane);
    QPointer<FilePaneViewController> partner(other);
    // The callback ignores the result it is given: the panes reload after a failed transfer as
    // well. It may run after a pane has closed, hence the weak pointers.
    PaneActions::of(m_pane)->transfers().enqueue(
        operation == Qt::MoveAction ? FileOperations::Kind::move : FileOperations::Kind::copy, urls,
        *target, std::nullopt, [weak, partner](bool) {
            if (weak) {
                weak->activeModel()->reload();
            }
            if (partner && partner != weak)
                partner->activeModel()->reload();
            // The column view reads the file system itself, so reloading the list model does not
            // refresh it. Its tree is rebuilt with the open columns restored.
            if (weak && weak->viewMode() == FilePaneViewController::PaneViewMode::columns)
                weak->browserView()->rebuildKeepingPath(weak->directoryURL());
        });
    // Reports the operation chosen here to the drag's source, which may differ from the one Qt
    // proposed.
    event->setDropAction(operation);
    event->accept();
}

void PaneDragDrop::showHighlight(QAbstractItemView *view, const QPoint &pos)
{
    QWidget *viewport = view->viewport();
    // A single frame serves all the views. As a child of the viewport it outlines, it is made
    // again when the drag crosses into another view; if its column is deleted, the pointer becomes
    // null.
    if (!m_highlight || m_highlight->parentWidget() != viewport) {
        delete m_highlight;
        auto *frame = new QFrame(viewport);
        // Otherwise the frame would lie between the pointer and the viewport.
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        frame->setFrameShape(QFrame::Box);
        frame->setLineWidth(2);
        QPalette palette = frame->palette();
        // A plain box frame is drawn in the WindowText colour, so that role is given the highlight
        // colour.
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
        frame->setPalette(palette);
        m_highlight = frame;
    }
    // A folder row or cell is outlined; a drop into the folder shown outlines the view.
    QRect rect = viewport->rect();
    const QModelIndex index = view->indexAt(pos);
    const std::optional<QUrl> target = dropTarget(view, pos);
    if (index.isValid() && target && *target != m_pane->directoryURL()) {
        rect = view->visualRect(index);
        // visualRect() covers one cell, so in a list or column it is stretched to the full width.
        // An icon cell keeps its own rectangle.
        if (view != m_pane->collectionView())
            rect = QRect(0, rect.top(), viewport->width(), rect.height());
    }
    m_highlight->setGeometry(rect);
    m_highlight->show();
    m_highlight->raise();
}

void PaneDragDrop::hideHighlight()
{
    // Hidden, not deleted, so the next move over the same view can reuse it.
    if (m_highlight)
        m_highlight->hide();
}

bool PaneDragDrop::eventFilter(QObject *watched, QEvent *event)
{
    // Only these events are looked at: the views also report while they are destroyed.
    switch (event->type()) {
    case QEvent::ChildPolished:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_columnsViewport) {
        // ChildPolished and not ChildAdded, which is sent while the child is still being
        // constructed, when the cast to a view would fail.
        if (event->type() == QEvent::ChildPolished)
            if (auto *column = qobject_cast<QAbstractItemView *>(
                    static_cast<QChildEvent *>(event)->child()))
                hookView(column);
        return QObject::eventFilter(watched, event);
    }
    QAbstractItemView *view = viewOf(watched);
    // A hooked viewport also reports its own children, such as the highlight frame, and those are
    // of no interest.
    if (!view || event->type() == QEvent::ChildPolished)
        return QObject::eventFilter(watched, event);
    const bool isColumn = view != m_pane->tableView() && view != m_pane->collectionView();
    switch (event->type()) {
    case QEvent::ContextMenu:
        // Returning false lets the list or icon view handle the click in its own
        // contextMenuEvent().
        if (!isColumn)
            return false;
        // A right click in a column keeps the selection as it is.
        Q_EMIT columnContextMenuWanted(static_cast<QContextMenuEvent *>(event)->globalPos());
        event->accept();
        return true;
    // The drag cases return true, so the view's own drag handling, which would offer the drop to
    // its model, does not run.
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        // Entered with file URLs, the drag is followed; each position then decides.
        if (draggedURLs(drag->mimeData()).isEmpty()) {
            drag->ignore();
            return true;
        }
        const Qt::DropAction operation = evaluate(view, drag, nullptr);
        // Even a refused position accepts the entry, with copy as a filler. Qt sends no moves to a
        // widget that ignored the enter event, and a drag usually starts over its own folder,
        // where it is refused.
        drag->setDropAction(operation == Qt::IgnoreAction ? Qt::CopyAction : operation);
        drag->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const Qt::DropAction operation = evaluate(view, drag, nullptr);
        if (operation == Qt::IgnoreAction) {
            hideHighlight();
            drag->ignore();
        } else {
            showHighlight(view, drag->position().toPoint());
            drag->setDropAction(operation);
            drag->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        hideHighlight();
        return true;
    case QEvent::Drop:
        // Qt sends no DragLeave after a drop, so the outline has to be removed here.
        hideHighlight();
        accept(view, static_cast<QDropEvent *>(event));
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
