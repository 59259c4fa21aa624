#pragma once

class QKeyEvent;

// Tells whether an Esc key press already closed an open pop-up (a drop-down list, a
// menu). Qt closes such a list while it offers the key as a shortcut, so the press
// itself then reaches the window below as if nothing had been open. Main thread.
namespace PopupEscape {

// Starts watching the application's key events; later calls do nothing.
void install();
// True when this Esc press is the one that closed a pop-up.
bool closedPopup(const QKeyEvent *press);

} // namespace PopupEscape
