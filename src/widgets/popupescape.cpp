#include "widgets/popupescape.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// Looks at the state when a press of Esc is first seen: the first event of a press (the
// shortcut offer to the pop-up) comes while the pop-up is still open. A press is known by
// its time stamp and ends with its release, since two presses can carry the same time
// stamp (the display's clock counts milliseconds, and synthetic input often sends none).
// Nothing is carried from one press to the next, so a key that a shortcut took, a click
// or a list closed by an earlier Esc cannot change the answer.
bool PopupEscape::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape
            && (!m_seen || m_released || key->timestamp() != m_timestamp)) {
            m_seen = true;
            m_released = false;
            m_timestamp = key->timestamp();
            m_popupOpen = popupOpen();
        }
    } else if (type == QEvent::KeyRelease) {
        if (static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape)
            m_released = true;
    }
    return QObject::eventFilter(watched, event);
}

bool PopupEscape::sawPopupFor(const QKeyEvent *press) const
{
    return m_seen && press->timestamp() == m_timestamp && m_popupOpen;
}

bool PopupEscape::popupOpen()
{
    if (QApplication::activePopupWidget())
        return true;
    // A drop-down list or menu being shown but not yet the active pop-up.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() == Qt::Popup)
            return true;
    }
    return false;
}

bool PopupEscape::closedPopup(const QKeyEvent *press)
{
    if (press->key() != Qt::Key_Escape)
        return false;
    if (popupOpen())
        return true;
    const auto *watcher = qApp ? qApp->findChild<PopupEscape *>(QString(),
                                                                Qt::FindDirectChildrenOnly)
                               : nullptr;
    return watcher && watcher->sawPopupFor(press);
}
