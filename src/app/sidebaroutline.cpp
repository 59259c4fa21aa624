/*
 * Adds to a tree widget the dragging of favourites and a drop line between rows. dropIndexAt()
 * turns a point into the number of a gap, and both dragMoveEvent() and dropEvent() put that number
 * through SidebarDrop::validate(), so the line and the drop follow the same rule. m_indicatorY
 * holds the line's height in the viewport, or -1 for no line: a drag move sets it, leaving or
 * dropping resets it, and paintEvent() draws it.
 */
#include "app/sidebaroutline.h"

#include "app/sidebardrop.h"
#include "app/sidebarviewcontroller.h"
#include "platform/pathcodec.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QPainter>

SidebarOutline::SidebarOutline(SidebarViewController *owner) : QTreeWidget(owner), m_owner(owner)
{
    setHeaderHidden(true);
    setColumnCount(2);
    setRootIsDecorated(false);
    setIndentation(8);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false); // drawn here: only gaps between favourites count
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemsExpandable(false);
}

// With 2 special rows and 3 favourites, the upper half of the first favourite gives 2 and its
// lower half 3. Empty space and rows of the second group give -1.
int SidebarOutline::dropIndexAt(const QPoint &pos) const
{
    // Relies on the favourites group being the first top-level item, as the owner's reload builds
    // it.
    QTreeWidgetItem *favorites = topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
    QTreeWidgetItem *item = itemAt(pos);
    if (!favorites || !item)
        return -1;
    const QRect rect = visualItemRect(item);
    const bool upperHalf = pos.y() < rect.center().y();
    // The lower half of the group's title is the gap before its first row; the upper half is no
    // gap at all.
    if (item == favorites)
        return upperHalf ? -1 : 0;
    if (item->parent() == favorites) {
        const int row = favorites->indexOfChild(item);
        return upperHalf ? row : row + 1;
    }
    // The upper half of the second group's title is the gap after the last favourite.
    if (!item->parent() && item != favorites && upperHalf)
        return favorites->childCount();
    return -1;
}

void SidebarOutline::startDrag(Qt::DropActions)
{
    QTreeWidgetItem *item = currentItem();
    // Special rows and locations have no place in the store, so no drag starts from them.
    if (!item || !m_owner->isFavoriteRow(item))
        return;
    const SidebarEntry *entry = m_owner->entryFor(item);
    auto *data = new QMimeData;
    // The path travels as encoded bytes, which SidebarDrop::accept() decodes with the same codec.
    data->setData(QString::fromLatin1(SidebarDrop::dragType),
                  PathCodec::encode(PathCodec::fromUrl(entry->url)));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(item->icon(0).pixmap(16, 16));
    // The store's notification rebuilds every sidebar; nothing is removed here.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void SidebarOutline::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepted whatever is dragged, because Qt sends no move events after a refused enter;
    // dragMoveEvent() then decides for each position.
    event->accept();
}

void SidebarOutline::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int index = dropIndexAt(pos);
    const Qt::DropAction action = SidebarDrop::validate(index >= 0, index, event->mimeData());
    if (action == Qt::IgnoreAction) {
        m_indicatorY = -1;
        event->ignore();
    } else {
        // An index of 0 or more means that dropIndexAt() found an item at this point, so item is
        // not null. The same test of the row's halves puts the line on the edge that belongs to
        // the gap.
        QTreeWidgetItem *item = itemAt(pos);
        const QRect rect = visualItemRect(item);
        m_indicatorY = pos.y() < rect.center().y() ? rect.top() : rect.bottom();
        event->setDropAction(action);
        event->accept();
    }
    viewport()->update();
}

void SidebarOutline::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_indicatorY = -1;
    viewport()->update();
    QTreeWidget::dragLeaveEvent(event);
}

void SidebarOutline::dropEvent(QDropEvent *event)
{
    m_indicatorY = -1;
    viewport()->update();
    // Worked out afresh from the drop's own position; the line's height plays no part in where the
    // entry goes.
    const int index = dropIndexAt(event->position().toPoint());
    const Qt::DropAction action = SidebarDrop::validate(index >= 0, index, event->mimeData());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    if (SidebarDrop::accept(index, int(m_owner->specials().size()), event->mimeData())) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

void SidebarOutline::paintEvent(QPaintEvent *event)
{
    // The rows are painted first, so that the line lies on top of them.
    QTreeWidget::paintEvent(event);
    if (m_indicatorY < 0)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(4, m_indicatorY, viewport()->width() - 4, m_indicatorY);
}
