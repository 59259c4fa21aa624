#pragma once

#include "model/fileoperations.h"
#include "transfers/transfercontrol.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

// One copy or move in the transfer queue. Its state and counters are written and read
// on the main thread only; the worker sees the sources, the destination and the control.
class TransferTask
{
public:
    enum class Phase { failed, queued, preparing, running, paused, done, cancelled };
    struct State {
        Phase phase = Phase::queued;
        QString failureText; // only for failed
        bool operator==(const State &) const = default;
        // queued, preparing, running and paused are active; the rest are finished.
        bool isActive() const;
        static State failed(const QString &text) { return {Phase::failed, text}; }
    };

    TransferTask(FileOperations::Kind kind, QList<QUrl> sources, QUrl destination);

    const QUuid id;
    const FileOperations::Kind kind;
    const QList<QUrl> sources;
    const QUrl destination;
    const std::shared_ptr<TransferControl> control = std::make_shared<TransferControl>();

    std::function<void(bool done)> onCompletion;
    State state;
    qint64 totalBytes = 0;
    qint64 completedBytes = 0;
    QString currentFileName;
    double bytesPerSecond = 0;
    QDateTime lastSampleTime = QDateTime::currentDateTimeUtc();
    qint64 lastSampleBytes = 0;

    // "Copying «report.pdf» to «Documents»", in the interface language.
    QString title() const;
    // The task ended done with every item left alone at a name clash.
    bool skippedEverything() const;
    // Records progress; resamples the speed when more than 0.5 s have passed.
    void updateProgress(qint64 copied, const QString &file,
                        const QDateTime &now = QDateTime::currentDateTimeUtc());
};

using TransferTaskPtr = std::shared_ptr<TransferTask>;
