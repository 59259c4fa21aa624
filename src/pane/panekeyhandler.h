#pragma once

#include "model/fileoperations.h"

class QKeyEvent;

// What the pane's one key map and its views ask of the pane. The pane is the only
// implementer; views hold it as a plain pointer because the pane owns them. Main thread.
class PaneKeyHandler
{
public:
    virtual ~PaneKeyHandler() = default;

    virtual void openSelection() = 0;
    virtual void goUp() = 0;
    virtual void paneDidRequestSwitchPane() = 0;
    virtual void rename() = 0;
    virtual void internalView() = 0;
    virtual void transferSelectionToOtherPane(FileOperations::Kind kind) = 0;
    virtual void togglePreviewPanel() = 0;
    // A view of the pane took keyboard focus; the pane tells its container.
    virtual void paneViewDidTakeFocus() = 0;
};

// The key map of the list, icon and column views and of the preview panel: true when
// the key is the pane's (the event is consumed, also without a handler), false when the
// view should handle it as usual. Modifiers are not looked at; Shift-Tab arrives as
// Backtab and is not the pane's.
bool handlePaneKeyEvent(const QKeyEvent *event, PaneKeyHandler *handler);
