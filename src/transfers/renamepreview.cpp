#include "transfers/renamepreview.h"

#include "platform/pathcodec.h"

#include <QElapsedTimer>

#include <optional>
#include <utility>

namespace RenamePreview {

namespace {

// The longest name a Linux file system takes, in bytes.
constexpr qsizetype maxNameBytes = 255;

// The first batch goes out after this many names or this much time, so that the table
// fills at once; later ones at most every interval.
constexpr qsizetype firstBatchNames = 200;
constexpr qint64 firstBatchMs = 30;
constexpr qint64 batchIntervalMs = 150;

bool tooLong(const QString &proposal)
{
    // A UTF-8 byte per UTF-16 unit at least, at most three: only names in between need
    // the encoding.
    if (proposal.size() <= maxNameBytes / 3)
        return false;
    return proposal.size() > maxNameBytes || PathCodec::encode(proposal).size() > maxNameBytes;
}

QString cut(const QString &proposal)
{
    if (proposal.size() <= keptProposalLength)
        return proposal;
    qsizetype end = keptProposalLength;
    if (proposal.at(end - 1).isHighSurrogate())
        --end;
    return proposal.left(end) + QChar(0x2026);
}

void addProposal(Batch &batch, const QString &name, const std::optional<QString> &proposal)
{
    if (!proposal) {
        batch.proposals.append(name);
        batch.status.append(Status::timedOut);
    } else if (*proposal == name) {
        batch.proposals.append(name);
        batch.status.append(Status::unchanged);
    } else if (tooLong(*proposal)) {
        batch.proposals.append(cut(*proposal));
        batch.status.append(Status::tooLong);
    } else {
        batch.proposals.append(*proposal);
        batch.status.append(Status::renamed);
    }
}

} // namespace

void compute(const QList<FileItem> &items, BatchRename::Mode mode, const QString &field1,
             const QString &field2, std::chrono::milliseconds runawayBudget,
             const CancelToken &token, const std::function<void(Batch)> &report)
{
    const BatchRename::Rule rule(mode, field1, field2);
    QElapsedTimer clock;
    clock.start();
    const qint64 budgetNs = std::chrono::nanoseconds(runawayBudget).count();
    qint64 runawayNs = 0; // spent on names the pattern ran out of time on
    qint64 lastReport = 0;
    bool reported = false;
    Batch batch;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (token.isCancelled())
            return;
        const QString &name = items.at(i).name;
        if (runawayNs >= budgetNs) {
            batch.proposals.append(name);
            batch.status.append(Status::overBudget);
        } else {
            const qint64 started = clock.nsecsElapsed();
            const std::optional<QString> proposal = rule.apply(name, i);
            if (!proposal)
                runawayNs += clock.nsecsElapsed() - started;
            addProposal(batch, name, proposal);
        }
        const qint64 now = clock.elapsed();
        const bool due = reported
                             ? now - lastReport >= batchIntervalMs
                             : batch.proposals.size() >= firstBatchNames || now >= firstBatchMs;
        if (due) {
            report(std::exchange(batch, {}));
            reported = true;
            lastReport = now;
        }
    }
    if (!batch.proposals.isEmpty() && !token.isCancelled())
        report(std::move(batch));
}

} // namespace RenamePreview
