#include "widgets/dialogfocus.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

bool isModalWindow(const QWidget *w)
{
    return w->isWindow() && w->windowModality() != Qt::NonModal;
}

void giveFocusBack(QWidget *widget)
{
    if (!widget->isVisible() || !widget->isEnabled())
        return;
    // In a window that is not active yet this makes the widget the one Qt focuses when
    // the window is activated again.
    widget->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace

void DialogFocus::install()
{
    static DialogFocus *watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new DialogFocus(qApp);
    qApp->installEventFilter(watcher);
}

bool DialogFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::Show && isModalWindow(w)) {
        // Sent before the dialog is activated: the focus is still where the user was.
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() != w) {
            if (m_focusBefore.find(w) == m_focusBefore.end())
                connect(w, &QObject::destroyed, this, [this, w] { m_focusBefore.erase(w); });
            m_focusBefore[w] = focus;
        }
    } else if (event->type() == QEvent::Hide && isModalWindow(w)) {
        const auto it = m_focusBefore.find(w);
        if (it == m_focusBefore.end())
            return false;
        const QPointer<QWidget> focus = it->second;
        m_focusBefore.erase(it);
        if (!focus)
            return false;
        giveFocusBack(focus);
        // The window manager activates a window later; when the focus has gone nowhere by
        // then, it goes back once more.
        QTimer::singleShot(0, focus, [focus] {
            if (!focus || QApplication::activeModalWidget() || QApplication::focusWidget())
                return;
            // No window took over from the dialog: the user's window comes back.
            if (!QApplication::activeWindow() && focus->isVisible())
                focus->window()->activateWindow();
            giveFocusBack(focus);
        });
    }
    return false;
}
