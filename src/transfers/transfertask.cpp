/*
 * Answers what the window asks of a task: its title, whether it still counts as active, whether it
 * ended without doing anything, and its speed, estimated from successive progress reports.
 */
#include "transfers/transfertask.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/pathcodec.h"

using FileOperations::lastPathComponent;

namespace {
QString shownName(const QUrl &url)
{
    return PathCodec::displayName(lastPathComponent(url));
}
} // namespace

bool TransferTask::State::isActive() const
{
    // Queued and paused count too, so the window's refresh timer keeps running while a task waits.
    return phase == Phase::queued || phase == Phase::preparing || phase == Phase::running
           || phase == Phase::paused;
}

TransferTask::TransferTask(FileOperations::Kind kind, QList<QUrl> sources, QUrl destination)
    : id(QUuid::createUuid()), kind(kind), sources(std::move(sources)),
      destination(std::move(destination))
{
}

QString TransferTask::title() const
{
    const QString verb = kind == FileOperations::Kind::copy
                             ? L10n::tr(QStringLiteral("Copiando"), QStringLiteral("Copying"))
                             : L10n::tr(QStringLiteral("Moviendo"), QStringLiteral("Moving"));
    // An empty list reads "0 items"; first() is reached only with exactly one source.
    const QString object = sources.size() == 1
                               ? QStringLiteral("«%1»").arg(shownName(sources.first()))
                               : QStringLiteral("%1 %2")
                                     .arg(sources.size())
                                     .arg(L10n::tr(QStringLiteral("elementos"),
                                                   QStringLiteral("items")));
    return QStringLiteral("%1 %2 %3 «%4»")
        .arg(verb, object, L10n::tr(QStringLiteral("a"), QStringLiteral("to")),
             shownName(destination));
}

bool TransferTask::skippedEverything() const
{
    // Without the isEmpty() check, a task with no sources would compare 0 >= 0 and count as
    // skipped.
    return state.phase == Phase::done && !sources.isEmpty()
           && control->skippedItems() >= sources.size();
}

void TransferTask::updateProgress(qint64 copied, const QString &file, const QDateTime &now)
{
    completedBytes = copied;
    currentFileName = file;
    const double elapsed = lastSampleTime.msecsTo(now) / 1000.0;
    // Speed is averaged over more than half a second to steady it: 8,000,000 bytes in 0.8 s gives
    // 10,000,000 per second, while a report after 0.3 s leaves the sample untouched. An invalid
    // lastSampleTime yields 0 elapsed, so it must be set beforehand.
    if (elapsed > 0.5) {
        bytesPerSecond = double(copied - lastSampleBytes) / elapsed;
        lastSampleTime = now;
        lastSampleBytes = copied;
    }
}
