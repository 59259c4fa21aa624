#pragma once

class FilePaneViewController;

// What a pane asks of its container (the dual-pane container is the one implementer).
// A pane without a delegate has no other pane, and its activation and selection changes
// reach nobody. Main thread.
class FilePaneDelegate
{
public:
    virtual ~FilePaneDelegate() = default;

    // One of the pane's views took keyboard focus.
    virtual void paneDidBecomeActive(FilePaneViewController *pane) = 0;
    virtual void paneSelectionDidChange(FilePaneViewController *pane) = 0;
    // The pane beside the given one: the right pane for the left pane, else the left pane.
    virtual FilePaneViewController *otherPane(FilePaneViewController *pane) = 0;
};
