#pragma once

#include "model/fileoperations.h"
#include "platform/processend.h"
#include "transfers/conflictarbiter.h"
#include "transfers/conflictresolution.h"
#include "transfers/transfertask.h"

#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// The one queue through which every copy or move between local folders runs: tasks are
// done one at a time, in submission order, on the serial queue "talvorandix.transfers".
// A running task that does not stop within cancelLimit of its cancel (its worker held in a
// call on a medium that stopped answering) ends cancelled at once; its worker is left to
// come back (or never) on its own thread, and the tasks after it run on another. A later
// task that may touch what such a worker may still touch (its sources, the names its items
// take in its destination) waits until that worker has come back, and so do the tasks
// after it that may touch what it touches; the others go ahead.
// Everything here is called on the main thread. Created on first use, kept until exit.
class TransferQueue
{
public:
    static constexpr const char *changed = "Talvorandix.transferQueueChanged";
    static constexpr const char *queueLabel = "talvorandix.transfers";

    static TransferQueue &shared();

    // Appends a task, shows the copy-queue window and schedules the work. The completion
    // runs on the main thread with whether the task ended done; it is not run for a task
    // cancelled before it started. The guard vets each replacement a replace preset makes.
    void enqueue(FileOperations::Kind kind, const QList<QUrl> &sources, const QUrl &destination,
                 std::optional<ConflictResolution> preset = std::nullopt,
                 std::function<void(bool done)> completion = {}, ReplaceGuard replaceGuard = {});

    const QList<TransferTaskPtr> &tasks() const { return m_tasks; }
    // Workers of tasks that ended without them, not back yet.
    qsizetype workersLeft() const { return m_abandoned.size(); }
    bool hasActiveTask() const;
    void togglePause(const TransferTaskPtr &task);
    void cancel(const TransferTaskPtr &task);
    void clearFinished();

    // How long a running task's worker has to stop after a cancel before the task ends
    // without it.
    static constexpr std::chrono::milliseconds cancelLimit{750};

    // Cancels every task and waits, still serving the worker's calls to the main thread,
    // until no task is under way; partial items are removed by then, unless a worker is
    // held where cancel cannot reach it (a medium that stopped answering): that one is
    // given up after cancelLimit, as any cancel does, and left to the end of the process
    // (ProcessEnd). Runs when the application is about to quit; false when the wait took
    // longer than limit.
    bool shutdown(std::chrono::milliseconds limit = ProcessEnd::limit);

    // Whether enqueue shows the copy-queue window (tests of windowless paths turn it off).
    void setShowsWindow(bool shows) { m_showsWindow = shows; }

    // What asks the user about name conflicts, for the tasks that start from now on: the
    // conflict prompt window unless replaced (tests script their answers); an empty
    // function restores the window.
    void setPrompter(ConflictArbiter::Prompter prompter);

private:
    struct Claim;
    struct Pending;
    struct Run;

    TransferQueue();
    // Starts the first waiting task that may run now, when none is under way.
    void startNext();
    void run(const std::shared_ptr<Run> &current);
    // Main thread: the task's worker has returned (or never will, for an abandoned one).
    void ended(const std::shared_ptr<Run> &current);
    void giveUp(const std::shared_ptr<Run> &current);
    void finish(const TransferTaskPtr &task, TransferTask::State state);

    QList<TransferTaskPtr> m_tasks;
    std::unique_ptr<SerialQueue> m_workQueue;
    QList<std::shared_ptr<Pending>> m_waiting; // enqueued, not started, in submission order
    std::shared_ptr<Run> m_current; // the task under way on the transfer thread
    QList<std::shared_ptr<Run>> m_abandoned; // given up on, their workers not back yet
    bool m_showsWindow = true;
    ConflictArbiter::Prompter m_prompter;
};
