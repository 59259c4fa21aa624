#include "pane/panetableview.h"

#include "pane/paneitemmodel.h"
#include "pane/panekeyhandler.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

PaneTableView::PaneTableView(QWidget *parent)
    : QTreeView(parent),
      m_anchor(new SelectionAnchor(this, SelectionAnchor::Arrows::vertical,
                                   [this](CursorAction action, Qt::KeyboardModifiers modifiers) {
                                       return moveCursor(action, modifiers);
                                   }))
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true); // large folders: rows are never measured one by one
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::StrongFocus);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

bool PaneTableView::event(QEvent *event)
{
    // Tab never reaches keyPressEvent (focus chain), so the key map looks here.
    if (event->type() == QEvent::KeyPress
        && handlePaneKeyEvent(static_cast<QKeyEvent *>(event), m_keyDelegate)) {
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void PaneTableView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QTreeView::setSelectionModel(selectionModel);
    m_anchor->track(selectionModel);
}

void PaneTableView::keyPressEvent(QKeyEvent *event)
{
    if (!m_anchor->keyPress(event))
        QTreeView::keyPressEvent(event);
}

void PaneTableView::mousePressEvent(QMouseEvent *event)
{
    m_anchor->beforeMousePress(event);
    QTreeView::mousePressEvent(event);
    m_anchor->afterMousePress(event);
}

void PaneTableView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    if (m_keyDelegate)
        m_keyDelegate->paneViewDidTakeFocus();
}

void PaneTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // A click on an unselected row acts on that row alone; on a selected row, on all.
    if (index.isValid() && !selectionModel()->isRowSelected(index.row(), index.parent()))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                     | QItemSelectionModel::Rows);
    Q_EMIT contextMenuWanted(event->globalPos());
    event->accept();
}

void PaneTableView::keyboardSearch(const QString &search)
{
    m_typeSelect.search(this, search);
}

void PaneTableView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    fitColumns();
}

// The name keeps its room first. With room to spare, size and date get their full widths
// (the date's wide enough for its header in either language) and the name the rest; in
// a narrow pane (the preview column shown) size and date give way together instead.
void PaneTableView::fitColumns()
{
    QHeaderView *h = header();
    if (h->count() <= PaneItemModel::dateColumn)
        return;
    constexpr int headerMargin = 8;
    const int sizeFull = std::max(sizeColumnWidth,
                                  h->sectionSizeHint(PaneItemModel::sizeColumn) + headerMargin);
    const int dateFull = std::max(dateColumnWidth,
                                  h->sectionSizeHint(PaneItemModel::dateColumn) + headerMargin);
    const int available = viewport()->width();
    const int rest = std::max(0, available - std::min(available, nameMinimumWidth));
    int size = sizeFull;
    int date = dateFull;
    if (rest < sizeFull + dateFull) {
        size = rest * sizeFull / (sizeFull + dateFull);
        date = rest - size;
    }
    h->resizeSection(PaneItemModel::sizeColumn, std::max(size, h->minimumSectionSize()));
    h->resizeSection(PaneItemModel::dateColumn, std::max(date, h->minimumSectionSize()));
}
