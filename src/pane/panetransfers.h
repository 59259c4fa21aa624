#pragma once

#include "model/fileoperations.h"
#include "transfers/conflictresolution.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

// Where one pane hands its copies and moves: the shared transfer queue, unless a taker of
// the pane's own was set (tests). Held by the pane's actions (PaneActions::transfers());
// main thread.
class PaneTransfers
{
public:
    using Completion = std::function<void(bool done)>;
    using Enqueuer = std::function<void(FileOperations::Kind, const QList<QUrl> &, const QUrl &,
                                        std::optional<ConflictResolution>, Completion)>;

    void enqueue(FileOperations::Kind kind, const QList<QUrl> &sources, const QUrl &destination,
                 std::optional<ConflictResolution> preset, Completion completion) const;

    // Another taker of this pane's transfers; an empty function goes back to the queue.
    void setEnqueuer(Enqueuer enqueuer) { m_enqueuer = std::move(enqueuer); }

private:
    Enqueuer m_enqueuer;
};
