#pragma once

#include <QtGlobal>

class QWindow;

// Window-manager requests that Qt does not offer, as EWMH hints on X11; every call does
// nothing elsewhere. Main thread.
namespace WindowHints {

// Above ordinary windows, on every desktop, out of the task bar and pager. Call before
// the window is first shown; calling again while it is shown asks the window manager.
void makeStickyPanel(QWindow *window);
// Above ordinary and floating windows (a modal prompt over the copy queue). Call while
// the window is created but not yet shown; the state is merged with the one Qt sets.
void keepAbove(QWindow *window);
// The window the window manager reports as active, 0 when unknown.
quintptr activeWindow();
// Asks the window manager to activate a window (by its native id) again.
void activateWindow(quintptr nativeId);

} // namespace WindowHints
