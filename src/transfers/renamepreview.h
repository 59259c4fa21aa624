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
    overBudget, // not computed: the whole preview ran out of time; the name stays
    tooLong, // past the file-name limit: kept cut, it can never be given
};

// The proposals of a run of items that follows the run handed over before.
struct Batch {
    QStringList proposals;
    QList<Status> status;
};

// Time the whole preview may take before the remaining names keep theirs.
inline constexpr std::chrono::milliseconds defaultBudget{3000};

// A proposal longer than this many UTF-16 units is kept only up to here, then "…": past
// the file-name limit it can never be given, and a rule such as "." → 2,000 characters
// would otherwise hold gigabytes of names nobody can use.
inline constexpr qsizetype keptProposalLength = 300;

// Computes the proposal of every item in order, reporting them in batches: the first as
// soon as it is ready, then a few times a second. Names met once the budget is spent are
// reported unchanged with overBudget. Ends early when the token is cancelled.
void compute(const QList<FileItem> &items, BatchRename::Mode mode, const QString &field1,
             const QString &field2, std::chrono::milliseconds budget, const CancelToken &token,
             const std::function<void(Batch)> &report);

} // namespace RenamePreview
