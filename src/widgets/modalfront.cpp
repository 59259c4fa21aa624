#include "widgets/modalfront.h"

#include "platform/windowhints.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

void bringForward(QWidget *w)
{
    w->raise();
    w->activateWindow();
    // A plain activation request can lose against the window manager's focus stealing
    // prevention when the user last touched another window (the copy queue).
    WindowHints::activateWindow(w->winId());
}

} // namespace

void ModalFront::install()
{
    static ModalFront *watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new ModalFront(qApp);
    qApp->installEventFilter(watcher);
}

bool ModalFront::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (!w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
        return false;
    if (w->windowModality() == Qt::NonModal) {
        // A window that appears while a prompt waits (the queue shown by a new copy) is
        // mapped above it: the prompt comes back to the front.
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != w) {
            QPointer<QWidget> prompt(modal);
            QTimer::singleShot(0, modal, [prompt] {
                if (prompt && prompt->isVisible() && QApplication::activeModalWidget() == prompt)
                    bringForward(prompt);
            });
        }
        return false;
    }
    // Sent before the window is mapped: the state goes with the map request, so the
    // window manager stacks the prompt in the layer of windows that stay on top, where
    // the newest window is the topmost.
    WindowHints::keepAbove(w->windowHandle());
    QPointer<QWidget> shown(w);
    QTimer::singleShot(0, w, [shown] {
        if (shown && shown->isVisible() && QApplication::activeModalWidget() == shown)
            bringForward(shown);
    });
    return false;
}
