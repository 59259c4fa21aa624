#include "widgets/dialogfocus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

bool isModalWindow(const QWidget *w)
{
    return w->isWindow() && w->windowModality() != Qt::NonModal;
}

// A field laid over an item view (an inline rename) that goes away while it has the
// keyboard gives it to its view, as Qt's own item editors do; left alone, Qt would pass it
// on to the next widget of the window (the sidebar), and an alert opened right then would
// hand it back there.
void keepKeyboardInItemView(QWidget *hidden)
{
    // Views nested in views (the columns of a column view) keep Qt's own rule.
    if (qobject_cast<QAbstractItemView *>(hidden))
        return;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus != hidden && !hidden->isAncestorOf(focus)))
        return;
    for (QWidget *w = hidden->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto *view = qobject_cast<QAbstractItemView *>(w);
        if (view && view->isVisible() && view->isEnabled() && view->focusPolicy() != Qt::NoFocus) {
            view->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace

DialogFocus::Chain DialogFocus::chainOf(QWidget *focus)
{
    Chain chain{focus};
    for (QWidget *w = focus->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (w->focusPolicy() != Qt::NoFocus)
            chain << w;
    }
    return chain;
}

QWidget *DialogFocus::firstUsable(const Chain &chain)
{
    for (const QPointer<QWidget> &w : chain) {
        if (w && w->isVisible() && w->isEnabled())
            return w;
    }
    return nullptr;
}

bool DialogFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Show:
        if (isModalWindow(w)) {
            // Sent before the dialog is activated: the focus is still where the user was.
            QWidget *focus = QApplication::focusWidget();
            if (focus && focus->window() != w) {
                if (m_focusBefore.find(w) == m_focusBefore.end())
                    connect(w, &QObject::destroyed, this, [this, w] { m_focusBefore.erase(w); });
                m_focusBefore[w] = chainOf(focus);
            }
        }
        break;
    case QEvent::Hide:
        if (!w->isWindow())
            keepKeyboardInItemView(w);
        if (isModalWindow(w)) {
            const auto it = m_focusBefore.find(w);
            if (it == m_focusBefore.end())
                break;
            const Chain chain = it->second;
            m_focusBefore.erase(it);
            QWidget *target = firstUsable(chain);
            if (!target)
                break;
            QWidget *window = target->window();
            if (m_pending.find(window) == m_pending.end())
                connect(window, &QObject::destroyed, this,
                        [this, window] { m_pending.erase(window); });
            m_pending[window] = chain;
            // In a window that is not active yet this makes the widget the one Qt focuses
            // when the window is activated again.
            target->setFocus(Qt::ActiveWindowFocusReason);
            // The window manager activates a window later; when nothing else has been
            // activated by then, the user's window comes back.
            QPointer<QWidget> guard(window);
            QTimer::singleShot(0, this, [this, guard] {
                if (!guard || QApplication::activeModalWidget())
                    return;
                if (!QApplication::activeWindow() && guard->isVisible())
                    guard->activateWindow();
                if (guard->isActiveWindow())
                    handBack(guard);
            });
        }
        break;
    case QEvent::WindowActivate:
        if (m_pending.find(w) != m_pending.end()) {
            // Qt focuses the window's first widget after this event: hand back after it.
            QPointer<QWidget> guard(w);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard && guard->isActiveWindow())
                    handBack(guard);
            });
        }
        break;
    default:
        break;
    }
    return false;
}

void DialogFocus::handBack(QWidget *window)
{
    const auto it = m_pending.find(window);
    if (it == m_pending.end() || QApplication::activeModalWidget())
        return;
    QWidget *target = firstUsable(it->second);
    m_pending.erase(it);
    if (target && target->window() == window && QApplication::focusWidget() != target)
        target->setFocus(Qt::ActiveWindowFocusReason);
}
