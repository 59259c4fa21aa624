#pragma once

#include "model/fileoperations.h"
#include "transfers/conflictresolution.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

// Where the pane hands its copies and moves: the shared transfer queue, unless a test
// installed another taker. Main thread.
namespace PaneTransfers {

using Completion = std::function<void(bool done)>;
using Enqueuer = std::function<void(FileOperations::Kind, const QList<QUrl> &, const QUrl &,
                                    std::optional<ConflictResolution>, Completion)>;

void enqueue(FileOperations::Kind kind, const QList<QUrl> &sources, const QUrl &destination,
             std::optional<ConflictResolution> preset, Completion completion);

// Replaces the transfer queue (tests); an empty function goes back to it.
void setEnqueuerForTesting(Enqueuer enqueuer);

} // namespace PaneTransfers
