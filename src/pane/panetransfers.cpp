#include "pane/panetransfers.h"

#include "transfers/transferqueue.h"

namespace {
PaneTransfers::Enqueuer &installed()
{
    static PaneTransfers::Enqueuer enqueuer;
    return enqueuer;
}
} // namespace

namespace PaneTransfers {

void enqueue(FileOperations::Kind kind, const QList<QUrl> &sources, const QUrl &destination,
             std::optional<ConflictResolution> preset, Completion completion)
{
    if (installed()) {
        installed()(kind, sources, destination, preset, std::move(completion));
        return;
    }
    TransferQueue::shared().enqueue(kind, sources, destination, preset, std::move(completion));
}

void setEnqueuerForTesting(Enqueuer enqueuer)
{
    installed() = std::move(enqueuer);
}

} // namespace PaneTransfers
