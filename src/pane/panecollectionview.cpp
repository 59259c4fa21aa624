/*
 * Lays out an icon grid and decides who gets each input first. A key press is offered to the key
 * delegate in event(), then to the selection anchor in keyPressEvent(), and QListView sees what
 * both declined. Opening items and showing the menu are left to others, through the delegate and a
 * signal.
 */
#include "pane/panecollectionview.h"

#include "pane/paneitemdelegates.h"
#include "pane/panekeyhandler.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

PaneCollectionView::PaneCollectionView(QWidget *parent)
    : QListView(parent),
      m_anchor(new SelectionAnchor(this, SelectionAnchor::Arrows::all,
                                   [this](CursorAction action, Qt::KeyboardModifiers modifiers) {
                                       // moveCursor() is protected in the view, so the anchor gets
                                       // it through this lambda.
                                       return moveCursor(action, modifiers);
                                   }))
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true); // the grid is laid out without measuring each cell
    setLayoutMode(QListView::Batched);
    // Batches let Qt handle events between steps of the layout: 5000 items take three steps, not
    // one long one.
    setBatchSize(2000);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(PaneIconItemDelegate::iconSize, PaneIconItemDelegate::iconSize));
    // Cells of 110 x 92 with 6 between cells and 10 between lines.
    setGridSize(QSize(PaneIconItemDelegate::cellWidth + 6, PaneIconItemDelegate::cellHeight + 10));
    setViewportMargins(6, 5, 6, 5);
    // The gaps are already part of the grid size.
    setSpacing(0);
    setWordWrap(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
}

bool PaneCollectionView::event(QEvent *event)
{
    // Tested here and not in keyPressEvent() because QWidget::event() uses Tab to move the focus
    // before that handler is reached.
    if (event->type() == QEvent::KeyPress
        && handlePaneKeyEvent(static_cast<QKeyEvent *>(event), m_keyDelegate)) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void PaneCollectionView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    // QAbstractItemView::setModel() also comes through here with a new selection model, so the
    // anchor follows a change of model too.
    QListView::setSelectionModel(selectionModel);
    m_anchor->track(selectionModel);
}

void PaneCollectionView::keyPressEvent(QKeyEvent *event)
{
    if (!m_anchor->keyPress(event))
        QListView::keyPressEvent(event);
}

void PaneCollectionView::mousePressEvent(QMouseEvent *event)
{
    // The anchor is called on both sides of the base handler, which is what changes the selection.
    m_anchor->beforeMousePress(event);
    QListView::mousePressEvent(event);
    m_anchor->afterMousePress(event);
}

void PaneCollectionView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    if (m_keyDelegate)
        m_keyDelegate->paneViewDidTakeFocus();
}

void PaneCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    // On empty space the press has already cleared the selection, so nothing opens.
    if (m_keyDelegate)
        m_keyDelegate->openSelection();
}

void PaneCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // A right click on one of three selected items keeps all three; on an unselected item it
    // selects that one alone.
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    Q_EMIT contextMenuWanted(event->globalPos());
    event->accept();
}

void PaneCollectionView::keyboardSearch(const QString &search)
{
    // Qt's own matching is replaced, not extended: the base method is not called.
    m_typeSelect.search(this, search);
}
