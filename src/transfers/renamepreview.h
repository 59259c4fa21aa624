#pragma once

#include "model/fileitem.h"
#include "platform/backgroundwork.h"
#include "transfers/batchrename.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// The proposals of a batch rename preview, computed on a worker and handed over in
// batches as they come. Any thread.
namespace RenamePreview {

enum class Status {
    unchanged, // the proposal is the name
    renamed, // the proposal differs from the name
    timedOut, // the pattern ran out of time on this name; the name stays
    overBudget, // not computed: the pattern ran out of time too often before; the name stays
    tooLong, // past the file-name limit: kept cut, it can never be given
};

// The proposals of a run of items that follows the run handed over before.
struct Batch {
    QStringList proposals;
    QList<Status> status;
};

// Time the names on which the pattern runs out of time may take in all before the
// remaining names keep theirs. Names the rule handles in time are never counted: a batch
// of any size is previewed whole unless the pattern runs away.
inline constexpr std::chrono::milliseconds defaultRunawayBudget{3000};

// A proposal longer than this many UTF-16 units is kept only up to here, then "…": past
// the file-name limit it can never be given, and a rule such as "." → 2,000 characters
// would otherwise hold gigabytes of names nobody can use.
inline constexpr qsizetype keptProposalLength = 300;

// Computes the proposal of every item in order, reporting them in batches: the first as
// soon as it is ready, then a few times a second. Once the names that ran out of time
// have taken runawayBudget in all, the remaining names are reported unchanged with
// overBudget. Ends early when the token is cancelled.
void compute(const QList<FileItem> &items, BatchRename::Mode mode, const QString &field1,
             const QString &field2, std::chrono::milliseconds runawayBudget,
             const CancelToken &token, const std::function<void(Batch)> &report);

} // namespace RenamePreview
