/*
 * Gives each transfer to exactly one taker, this pane's own if set, otherwise the shared queue;
 * the completion is moved on, not called here.
 */
#include "pane/panetransfers.h"

#include "transfers/transferqueue.h"

void PaneTransfers::enqueue(FileOperations::Kind kind, const QList<QUrl> &sources,
                            const QUrl &destination, std::optional<ConflictResolution> preset,
                            Completion completion) const
{
    if (m_enqueuer) {
        m_enqueuer(kind, sources, destination, preset, std::move(completion));
        return;
    }
    TransferQueue::shared().enqueue(kind, sources, destination, preset, std::move(completion));
}
