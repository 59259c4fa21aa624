#pragma once

#include <QObject>

class QKeyEvent;

// Tells whether an Esc key press was meant for an open pop-up (a drop-down list, a menu).
// Qt closes such a list while it offers the key as a shortcut, before the press itself is
// delivered, which then reaches the window below as if nothing had been open. So the
// question is answered from what was open when the press first reached the application,
// not from the order of the events that followed. One instance watches the application's
// key events, installed by WindowBehaviour; main thread.
class PopupEscape : public QObject
{
    Q_OBJECT
public:
    // True when a pop-up was open as this Esc press arrived; without the watcher, whether
    // one is open now.
    static bool closedPopup(const QKeyEvent *press);
    // A pop-up (drop-down list, menu) is open right now.
    static bool popupOpen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WindowBehaviour;
    using QObject::QObject;

    bool sawPopupFor(const QKeyEvent *press) const;

    bool m_seen = false;
    bool m_released = false; // the press seen last has ended
    quint64 m_timestamp = 0;
    bool m_popupOpen = false;
};
