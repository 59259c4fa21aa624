#pragma once

#include "pane/panetransfers.h"

#include <QList>

// Takes the pane's transfers instead of the transfer queue and keeps them, so a test can
// look at what was asked and end a task when it likes.
class FakeTransferQueue
{
public:
    struct Task {
        FileOperations::Kind kind;
        QList<QUrl> sources;
        QUrl destination;
        std::optional<ConflictResolution> preset;
        PaneTransfers::Completion completion;
    };

    FakeTransferQueue()
    {
        PaneTransfers::setEnqueuerForTesting(
            [this](FileOperations::Kind kind, const QList<QUrl> &sources, const QUrl &destination,
                   std::optional<ConflictResolution> preset, PaneTransfers::Completion done) {
                tasks.append({kind, sources, destination, preset, std::move(done)});
            });
    }
    ~FakeTransferQueue() { PaneTransfers::setEnqueuerForTesting({}); }
    FakeTransferQueue(const FakeTransferQueue &) = delete;
    FakeTransferQueue &operator=(const FakeTransferQueue &) = delete;

    // Ends the last task as the queue would, on the main thread.
    void finishLast(bool done)
    {
        if (!tasks.isEmpty() && tasks.last().completion)
            tasks.last().completion(done);
    }

    QList<Task> tasks;
};
