/*
 * Turns a key press into one call on the pane and tells the caller whether the key was the pane's.
 * The answer depends on the key alone, so a missing handler consumes the same keys and just makes
 * no call.
 */
#include "pane/panekeyhandler.h"

#include <QKeyEvent>

bool handlePaneKeyEvent(const QKeyEvent *event, PaneKeyHandler *handler)
{
    // No event means no key of the pane's, so the caller carries on.
    if (!event)
        return false;
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        if (handler)
            handler->openSelection();
        return true;
    case Qt::Key_Backspace:
        if (handler)
            handler->goUp();
        return true;
    case Qt::Key_Tab:
        // Shift-Tab is focus travel backwards, whichever way the platform spells it.
        if (event->modifiers() & Qt::ShiftModifier)
            return false;
        if (handler)
            handler->paneDidRequestSwitchPane();
        return true;
    case Qt::Key_Space:
        if (handler)
            handler->togglePreviewPanel();
        return true;
    case Qt::Key_F2:
        if (handler)
            handler->rename();
        return true;
    case Qt::Key_F3:
        if (handler)
            handler->internalView();
        return true;
    case Qt::Key_F5:
        if (handler)
            handler->transferSelectionToOtherPane(FileOperations::Kind::copy);
        return true;
    case Qt::Key_F6:
        if (handler)
            handler->transferSelectionToOtherPane(FileOperations::Kind::move);
        return true;
    // Arrows, letters and Escape end here, so a view's own navigation and type-select still get
    // them.
    default:
        return false;
    }
}
