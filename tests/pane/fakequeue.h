#pragma once

#include "pane/filepaneviewcontroller.h"
#include "pane/paneactions.h"
#include "pane/panetransfers.h"

#include <QList>
#include <QPointer>

#include <initializer_list>

// Takes the copies and moves of the given panes instead of the transfer queue and keeps
// them, so a test can look at what was asked and end a task when it likes. The panes go
// back to the queue when it goes.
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

    FakeTransferQueue(std::initializer_list<FilePaneViewController *> panes)
    {
        for (FilePaneViewController *pane : panes) {
            m_panes.append(pane);
            PaneActions::of(pane)->transfers().setEnqueuer(
                [this](FileOperations::Kind kind, const QList<QUrl> &sources,
                       const QUrl &destination, std::optional<ConflictResolution> preset,
                       PaneTransfers::Completion done) {
                    tasks.append({kind, sources, destination, preset, std::move(done)});
                });
        }
    }
    ~FakeTransferQueue()
    {
        for (const QPointer<FilePaneViewController> &pane : m_panes)
            if (pane)
                PaneActions::of(pane)->transfers().setEnqueuer({});
    }
    FakeTransferQueue(const FakeTransferQueue &) = delete;
    FakeTransferQueue &operator=(const FakeTransferQueue &) = delete;

    // Ends the last task as the queue would, on the main thread.
    void finishLast(bool done)
    {
        if (!tasks.isEmpty() && tasks.last().completion)
            tasks.last().completion(done);
    }

    QList<Task> tasks;

private:
    QList<QPointer<FilePaneViewController>> m_panes;
};
