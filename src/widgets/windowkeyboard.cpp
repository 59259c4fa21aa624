#include "widgets/windowkeyboard.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

enum class TextKind { none, field, view };

TextKind textKind(const QWidget *w)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return line->isReadOnly() ? TextKind::none : TextKind::field;
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return spin->isReadOnly() ? TextKind::none : TextKind::field;
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable() ? TextKind::field : TextKind::none;
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return text->isReadOnly() ? TextKind::view : TextKind::field;
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return plain->isReadOnly() ? TextKind::view : TextKind::field;
    return TextKind::none;
}

// The list or table a widget lies in (a cell being edited, a widget laid into a cell),
// nearest first; such a widget belongs to its row, and the list is the window's control.
QAbstractItemView *itemViewAround(const QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto *view = qobject_cast<QAbstractItemView *>(p))
            return view;
    return nullptr;
}

// The cell holding a widget laid into it for good (a field of a row that is always shown
// as one), or holding a widget inside one; invalid for an editor opened for a while, which
// moves to the next cell on Tab itself.
QModelIndex cellOf(const QWidget *w, const QAbstractItemView *view)
{
    const QWidget *cell = w;
    while (cell->parentWidget() && cell->parentWidget() != view->viewport())
        cell = cell->parentWidget();
    const QModelIndex index = view->indexAt(cell->geometry().center());
    return view->indexWidget(index) == cell ? index : QModelIndex();
}

// The next field of the cell's row (Shift: the one before), where the keyboard can go.
QModelIndex fieldBeside(const QAbstractItemView *view, const QModelIndex &cell, bool forward)
{
    const QAbstractItemModel *model = cell.model();
    const int step = forward ? 1 : -1;
    for (int column = cell.column() + step;
         column >= 0 && column < model->columnCount(cell.parent()); column += step) {
        const QModelIndex index = model->index(cell.row(), column, cell.parent());
        const QWidget *field = view->indexWidget(index);
        if (field && field->isEnabled() && field->isVisibleTo(view)
            && field->focusPolicy() != Qt::NoFocus)
            return index;
    }
    return {};
}

bool isTabStop(const QWidget *w, const QWidget *window)
{
    return w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
           && w->isVisibleTo(window) && !w->focusProxy();
}

// The control that Tab (forward) or Shift+Tab reaches from a list, passing over
// everything inside it.
QWidget *controlBeside(QAbstractItemView *view, bool forward)
{
    QWidget *window = view->window();
    for (QWidget *w = forward ? view->nextInFocusChain() : view->previousInFocusChain();
         w && w != view; w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w != window && !view->isAncestorOf(w) && isTabStop(w, window))
            return w;
    }
    return nullptr;
}

bool opensAsWindow(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
           && type != Qt::Desktop;
}

} // namespace

QWidget *WindowKeyboard::firstTextWidget(QWidget *window)
{
    // A dialog without a field keeps the keyboard on its default button: Return answers it.
    const bool takesTextView = !qobject_cast<QDialog *>(window);
    QWidget *view = nullptr;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (!isTabStop(w, window) || itemViewAround(w))
            continue;
        switch (textKind(w)) {
        case TextKind::field:
            return w;
        case TextKind::view:
            if (!view && takesTextView)
                view = w;
            break;
        case TextKind::none:
            break;
        }
    }
    return view;
}

bool WindowKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        // Qt's tables walk their cells on Tab and never let it leave; the widgets laid into
        // cells would each be a stop of their own. The list is one stop, and the arrows
        // move inside it.
        if (auto *view = qobject_cast<QAbstractItemView *>(w))
            view->setTabKeyNavigation(false);
        else if (itemViewAround(w) && (w->focusPolicy() & Qt::TabFocus))
            w->setFocusPolicy(Qt::FocusPolicy(w->focusPolicy() & ~Qt::TabFocus));
        break;
    case QEvent::KeyPress: {
        // From a field laid into a cell, Tab goes on to the next field of its row and from
        // the row's last one to the control after the list (Shift: the other way), never
        // into the next row: the arrows go from row to row.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (w != QApplication::focusWidget() || qobject_cast<QAbstractItemView *>(w)
            || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            break;
        const bool backtab = key->key() == Qt::Key_Backtab
                             || (key->key() == Qt::Key_Tab
                                 && (key->modifiers() & Qt::ShiftModifier));
        if (!backtab && key->key() != Qt::Key_Tab)
            break;
        QAbstractItemView *view = itemViewAround(w);
        const QModelIndex cell = view ? cellOf(w, view) : QModelIndex();
        if (!cell.isValid())
            break;
        if (const QModelIndex field = fieldBeside(view, cell, !backtab); field.isValid()) {
            // The row's cell becomes the current one, so that the arrows go on from it.
            view->selectionModel()->setCurrentIndex(field, QItemSelectionModel::NoUpdate);
            view->indexWidget(field)->setFocus(backtab ? Qt::BacktabFocusReason
                                                       : Qt::TabFocusReason);
            return true;
        }
        if (QWidget *next = controlBeside(view, !backtab)) {
            next->setFocus(backtab ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return true;
        }
        break;
    }
    case QEvent::Show:
        // Sent before the window is mapped: what it names here is where Qt puts the
        // keyboard when the window is activated. A window that already chose (the main
        // window's pane, a prompt's field) or that had the keyboard before keeps that.
        if (opensAsWindow(w) && !w->focusWidget()) {
            if (QWidget *target = firstTextWidget(w))
                target->setFocus(Qt::ActiveWindowFocusReason);
        }
        break;
    default:
        break;
    }
    return false;
}
