#include "widgets/modalfront.h"

#include "platform/windowhints.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

bool isPrompt(const QWidget *w)
{
    return w->isWindow() && w->windowModality() != Qt::NonModal && w->windowType() != Qt::Popup
           && w->windowType() != Qt::ToolTip;
}

// Whether the window manager may give the prompt the keyboard. Qt asks for a modal
// window to be activated as it is mapped, whatever program has the keyboard, and a window
// manager may grant that (openbox does); a window that does not take the keyboard is
// only shown.
void acceptKeyboard(QWidget *w, bool accept)
{
    w->setAttribute(Qt::WA_ShowWithoutActivating, !accept);
    if (QWindow *window = w->windowHandle()) {
        window->setProperty("_q_showWithoutActivating", !accept);
        if (window->flags().testFlag(Qt::WindowDoesNotAcceptFocus) == accept)
            window->setFlag(Qt::WindowDoesNotAcceptFocus, !accept);
    }
}

bool acceptsKeyboard(const QWidget *w)
{
    return !w->windowHandle() || !w->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

} // namespace

ModalFront::ModalFront(QObject *parent) : QObject(parent)
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &ModalFront::keyboardMoved);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ModalFront::keyboardMoved);
}

bool ModalFront::keyboardElsewhere()
{
    // Asked of the display, not of Qt: Qt counts a window as active when the window
    // manager merely offers it the keyboard.
    const quintptr focus = WindowHints::keyboardFocus();
    return focus && !QWidget::find(focus);
}

void ModalFront::bringForward(QWidget *w)
{
    acceptKeyboard(w, true);
    w->raise();
    w->activateWindow();
    // A plain activation request can lose against the window manager's focus stealing
    // prevention when the user last touched another window of ours (the copy queue).
    WindowHints::activateWindow(w->winId());
}

void ModalFront::keyboardMoved()
{
    // Prompts share the layer above ordinary windows only while this program has the
    // keyboard; they come back to the front with it.
    const bool ours = QGuiApplication::applicationState() == Qt::ApplicationActive
                      && !keyboardElsewhere();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && isPrompt(w))
            WindowHints::keepAbove(w->windowHandle(), ours);
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (ours && modal && modal->isVisible()
        && (!acceptsKeyboard(modal) || !modal->isActiveWindow()))
        bringForward(modal);
}

bool ModalFront::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::MouseButtonPress) {
        // A click on a prompt that waits without the keyboard is the user coming to it.
        QWidget *window = w->window();
        if (isPrompt(window) && !acceptsKeyboard(window)) {
            WindowHints::keepAbove(window->windowHandle(), true);
            bringForward(window);
        }
        return false;
    }
    if (event->type() != QEvent::Show || !w->isWindow() || w->windowType() == Qt::Popup
        || w->windowType() == Qt::ToolTip)
        return false;
    if (!isPrompt(w)) {
        // A window that appears while a prompt waits (the queue shown by a new copy) is
        // mapped above it: the prompt comes back to the front.
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != w) {
            QPointer<QWidget> prompt(modal);
            QTimer::singleShot(0, modal, [prompt] {
                if (prompt && prompt->isVisible() && QApplication::activeModalWidget() == prompt
                    && acceptsKeyboard(prompt))
                    bringForward(prompt);
            });
        }
        return false;
    }
    const bool forward = w->property(comesForwardAlways).toBool() || !keyboardElsewhere();
    // Sent before the window is mapped: the state and the keyboard's rule go with the map
    // request, so the window manager stacks the prompt in the layer of windows that stay
    // on top, where the newest window is the topmost, or leaves the keyboard where the
    // user has it.
    acceptKeyboard(w, forward);
    if (forward)
        WindowHints::keepAbove(w->windowHandle(), true);
    QPointer<QWidget> shown(w);
    QTimer::singleShot(0, w, [shown, forward] {
        if (!shown || !shown->isVisible())
            return;
        // Not QApplication::alert: Qt counts the prompt as active once the window
        // manager has offered it the keyboard, and then marks nothing.
        if (!forward)
            WindowHints::askForAttention(shown->windowHandle());
        else if (QApplication::activeModalWidget() == shown)
            bringForward(shown);
    });
    return false;
}
