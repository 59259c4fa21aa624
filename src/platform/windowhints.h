#pragma once

#include <QtGlobal>

class QWindow;

// Window-manager requests that Qt does not offer, as EWMH hints on X11; every call does
// nothing elsewhere. Main thread.
namespace WindowHints {

// Above ordinary windows, on every desktop, out of the task bar and pager. Call before
// the window is first shown; calling again while it is shown asks the window manager.
void makeStickyPanel(QWindow *window);
// Puts the window in the layer above ordinary windows, where the floating ones are (a
// modal prompt over the copy queue), or takes it out again. Before the window is first
// shown the state is merged with the one Qt sets; while it is shown the window manager is
// asked.
void keepAbove(QWindow *window, bool above);
// Marks a shown window as wanting the user's attention (the task bar shows it); the
// window manager takes the mark away when the window gets the keyboard.
void askForAttention(QWindow *window);
// The window the window manager reports as active, 0 when unknown.
quintptr activeWindow();
// The window that has the keyboard as the display says, 0 when none or unknown.
quintptr keyboardFocus();
// Asks the window manager to activate a window (by its native id) again.
void activateWindow(quintptr nativeId);

} // namespace WindowHints
