#include "pane/selectionanchor.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <utility>

SelectionAnchor::SelectionAnchor(QAbstractItemView *view, Arrows arrows, MoveCursor moveCursor)
    : QObject(view), m_view(view), m_arrows(arrows), m_moveCursor(std::move(moveCursor))
{
}

void SelectionAnchor::track(QItemSelectionModel *selectionModel)
{
    if (m_tracked == selectionModel)
        return;
    if (m_tracked)
        disconnect(m_tracked, nullptr, this, nullptr);
    m_tracked = selectionModel;
    // The column view hands the column worked in a selection model of its own and back
    // each time an item becomes current there, the extensions' own included: the anchor
    // is an item of the model, kept as long as the view shows the same one.
    if (!selectionModel || m_anchor.model() != selectionModel->model())
        m_anchor = QPersistentModelIndex();
    if (!selectionModel)
        return;
    // Views that share one selection model (the columns of the column view) each see
    // every change; an anchor in another column is not used (extendTo).
    connect(selectionModel, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!m_extending)
                    m_anchor = current;
            });
}

QModelIndex SelectionAnchor::anchor() const
{
    return m_anchor;
}

bool SelectionAnchor::extends(Qt::KeyboardModifiers modifiers) const
{
    const QAbstractItemView::SelectionMode mode = m_view->selectionMode();
    return (modifiers & Qt::ShiftModifier)
           && (mode == QAbstractItemView::ExtendedSelection
               || mode == QAbstractItemView::ContiguousSelection);
}

bool SelectionAnchor::keyPress(QKeyEvent *event)
{
    if (!extends(event->modifiers()) || !m_view->selectionModel())
        return false;
    Moves::CursorAction action;
    switch (event->key()) {
    case Qt::Key_Up:
        action = Moves::MoveUp;
        break;
    case Qt::Key_Down:
        action = Moves::MoveDown;
        break;
    case Qt::Key_Left:
        action = Moves::MoveLeft;
        break;
    case Qt::Key_Right:
        action = Moves::MoveRight;
        break;
    case Qt::Key_Home:
        action = Moves::MoveHome;
        break;
    case Qt::Key_End:
        action = Moves::MoveEnd;
        break;
    case Qt::Key_PageUp:
        action = Moves::MovePageUp;
        break;
    case Qt::Key_PageDown:
        action = Moves::MovePageDown;
        break;
    default:
        return false;
    }
    if (m_arrows == Arrows::vertical && (action == Moves::MoveLeft || action == Moves::MoveRight))
        return false;
    const QModelIndex current = m_view->currentIndex();
    const QModelIndex to = m_moveCursor(action, event->modifiers());
    event->accept();
    if (to.isValid() && to != current)
        extendTo(to);
    return true;
}

void SelectionAnchor::beforeMousePress(QMouseEvent *event)
{
    m_shiftPress = event->button() == Qt::LeftButton && extends(event->modifiers())
                   && !(event->modifiers() & Qt::ControlModifier);
    if (!m_shiftPress)
        return;
    // The view moves the current item to the clicked one: that is no new anchor.
    const QModelIndex current = m_view->currentIndex();
    if ((!m_anchor.isValid() || m_anchor.parent() != current.parent()) && current.isValid())
        m_anchor = current;
    m_extending = true;
}

void SelectionAnchor::afterMousePress(QMouseEvent *event)
{
    m_extending = false;
    if (!m_shiftPress)
        return;
    m_shiftPress = false;
    // The view selected from where its own last press was; select from the anchor.
    const QModelIndex to = m_view->indexAt(event->position().toPoint());
    m_extendedByClick = to;
    if (to.isValid())
        extendTo(to);
}

void SelectionAnchor::afterMouseRelease(QMouseEvent *event)
{
    const QModelIndex to = std::exchange(m_extendedByClick, QPersistentModelIndex());
    if (to.isValid() && to == m_view->indexAt(event->position().toPoint()))
        extendTo(to);
}

void SelectionAnchor::extendTo(const QModelIndex &to)
{
    QItemSelectionModel *selectionModel = m_view->selectionModel();
    QModelIndex from = m_anchor;
    if (!from.isValid() || from.parent() != to.parent()) {
        // Nothing reached since the listing was read again (a reload resets the rows):
        // the current item, which the reload kept, is where the selection grows from.
        from = m_view->currentIndex();
        if (!from.isValid() || from.parent() != to.parent())
            from = to;
        m_anchor = from;
    }
    const QAbstractItemModel *model = to.model();
    const int first = std::min(from.row(), to.row());
    const int last = std::max(from.row(), to.row());
    const QItemSelection range(model->index(first, 0, to.parent()),
                               model->index(last, std::max(0, model->columnCount(to.parent()) - 1),
                                            to.parent()));
    m_extending = true;
    selectionModel->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
    // Replaces the extension made from this anchor so far; rows added with Ctrl stay.
    selectionModel->select(range, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    m_extending = false;
    m_view->scrollTo(to);
}
