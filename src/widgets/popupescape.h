#pragma once

class QKeyEvent;

// Tells whether an Esc key press was meant for an open pop-up (a drop-down list, a menu).
// Qt closes such a list while it offers the key as a shortcut, before the press itself is
// delivered, which then reaches the window below as if nothing had been open. So the
// question is answered from what was open when the press first reached the application,
// not from the order of the events that followed. Main thread.
namespace PopupEscape {

// Starts watching the application's key events; later calls do nothing.
void install();
// True when a pop-up was open as this Esc press arrived.
bool closedPopup(const QKeyEvent *press);
// A pop-up (drop-down list, menu) is open right now.
bool popupOpen();

} // namespace PopupEscape
