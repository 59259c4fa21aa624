#pragma once

#include <QList>
#include <QUrl>

#include <memory>

class DirectoryModel;

// One tab of a pane: its own folder listing and back and forward history. Handed around
// by shared pointer, so a tab dragged to the other pane keeps its listing and history.
// Main thread.
class PaneTab
{
public:
    PaneTab();
    ~PaneTab();
    PaneTab(const PaneTab &) = delete;
    PaneTab &operator=(const PaneTab &) = delete;

    DirectoryModel *model() const { return m_model; }

    // Last element = most recent entry. Unbounded, duplicates kept.
    QList<QUrl> backHistory;
    QList<QUrl> forwardHistory;

private:
    DirectoryModel *m_model;
};

using PaneTabPtr = std::shared_ptr<PaneTab>;
