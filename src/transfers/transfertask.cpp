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
    return state.phase == Phase::done && !sources.isEmpty()
           && control->skippedItems() >= sources.size();
}

QString TransferTask::outcome() const
{
    const bool copy = kind == FileOperations::Kind::copy;
    const bool one = sources.size() == 1;
    const QString object = one ? QStringLiteral("«") + shownName(sources.first())
                                     + QStringLiteral("»")
                               : QString::number(sources.size()) + QLatin1Char(' ')
                                     + L10n::tr(QStringLiteral("elementos"),
                                                QStringLiteral("items"));
    const QString into = QStringLiteral("«") + shownName(destination) + QStringLiteral("»");
    // Every wording is a lead, the items, a link and the destination.
    auto words = [&](const char *leadEs, const char *linkEs, const char *leadEn,
                     const char *linkEn) {
        return L10n::tr(QString::fromUtf8(leadEs), QString::fromUtf8(leadEn)) + object
               + L10n::tr(QString::fromUtf8(linkEs), QString::fromUtf8(linkEn)) + into;
    };
    switch (state.phase) {
    case Phase::done:
        if (skippedEverything())
            return one ? words("Omitido ", ": ya está en ", "Skipped ", ": already in ")
                       : words("Omitidos ", ": ya están en ", "Skipped ", ": already in ");
        if (copy)
            return one ? words("Copiado ", " a ", "Copied ", " to ")
                       : words("Copiados ", " a ", "Copied ", " to ");
        return one ? words("Movido ", " a ", "Moved ", " to ")
                   : words("Movidos ", " a ", "Moved ", " to ");
    case Phase::failed:
        return copy ? words("No se pudo copiar ", " a ", "Could not copy ", " to ")
                    : words("No se pudo mover ", " a ", "Could not move ", " to ");
    case Phase::cancelled:
        return copy ? words("Copiar ", " a ", "Copy ", " to ")
                    : words("Mover ", " a ", "Move ", " to ");
    default:
        return title();
    }
}

void TransferTask::updateProgress(qint64 copied, const QString &file, const QDateTime &now)
{
    completedBytes = copied;
    currentFileName = file;
    const double elapsed = lastSampleTime.msecsTo(now) / 1000.0;
    if (elapsed > 0.5) {
        bytesPerSecond = double(copied - lastSampleBytes) / elapsed;
        lastSampleTime = now;
        lastSampleBytes = copied;
    }
}
