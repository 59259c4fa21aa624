#pragma once

#include "model/fileoperations.h"
#include "transfers/conflictarbiter.h"
#include "transfers/conflictresolution.h"
#include "transfers/transfertask.h"

#include <QList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// The one queue through which every copy or move between local folders runs: tasks are
// done one at a time, in submission order, on the serial queue "talvorandix.transfers".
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
    bool hasActiveTask() const;
    void togglePause(const TransferTaskPtr &task);
    void cancel(const TransferTaskPtr &task);
    void clearFinished();

    // Cancels every task and waits, still serving the worker's calls to the main thread,
    // until the transfer thread is idle; partial items are removed by then. Runs when
    // the application is about to quit. A worker held where cancel cannot reach it (a
    // medium that stopped answering) is waited for no longer than limit: false then, and
    // the process ends without it.
    static constexpr std::chrono::milliseconds shutdownLimit{5000};
    bool shutdown(std::chrono::milliseconds limit = shutdownLimit);

    // Whether enqueue shows the copy-queue window (tests of windowless paths turn it off).
    void setShowsWindow(bool shows) { m_showsWindow = shows; }

    // What asks the user about name conflicts, for the tasks that start from now on: the
    // conflict prompt window unless replaced (tests script their answers); an empty
    // function restores the window.
    void setPrompter(ConflictArbiter::Prompter prompter);

private:
    TransferQueue();
    void run(const TransferTaskPtr &task, std::optional<ConflictResolution> preset,
             const ReplaceGuard &replaceGuard, const ConflictArbiter::Prompter &prompter);

    QList<TransferTaskPtr> m_tasks;
    std::unique_ptr<SerialQueue> m_workQueue;
    std::atomic<int> m_pending{0};
    bool m_showsWindow = true;
    ConflictArbiter::Prompter m_prompter;
};
