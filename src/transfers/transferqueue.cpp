#include "transfers/transferqueue.h"

#include "platform/dispatch.h"
#include "platform/notificationcenter.h"
#include "transfers/conflictarbiter.h"
#include "transfers/conflictprompt.h"
#include "transfers/transferqueuewindowcontroller.h"
#include "transfers/transferworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {
void postChanged()
{
    NotificationCenter::shared().post(QString::fromLatin1(TransferQueue::changed));
}
} // namespace

TransferQueue &TransferQueue::shared()
{
    static TransferQueue *queue = new TransferQueue;
    return *queue;
}

TransferQueue::TransferQueue() : m_workQueue(new SerialQueue(QString::fromLatin1(queueLabel)))
{
    setPrompter({});
    if (auto *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { shutdown(); });
}

void TransferQueue::setPrompter(ConflictArbiter::Prompter prompter)
{
    if (!prompter)
        prompter = [](const QString &itemName, const QString &destinationName,
                      std::function<void(ConflictArbiter::Answer)> reply) {
            ConflictPrompt::open(itemName, destinationName, std::move(reply));
        };
    m_prompter = std::move(prompter);
}

bool TransferQueue::hasActiveTask() const
{
    for (const auto &task : m_tasks) {
        if (task->state.isActive())
            return true;
    }
    return false;
}

void TransferQueue::enqueue(FileOperations::Kind kind, const QList<QUrl> &sources,
                            const QUrl &destination, std::optional<ConflictResolution> preset,
                            std::function<void(bool)> completion, ReplaceGuard replaceGuard)
{
    auto task = std::make_shared<TransferTask>(kind, sources, destination);
    task->onCompletion = std::move(completion);
    m_tasks.append(task);
    postChanged();
    if (m_showsWindow) {
        auto &window = TransferQueueWindowController::shared();
        window.showWindow();
        window.startTimerIfNeeded();
        window.rebuildRows();
    }
    ++m_pending;
    m_workQueue->async(
        [this, task, preset, replaceGuard = std::move(replaceGuard), prompter = m_prompter] {
            run(task, preset, replaceGuard, prompter);
            --m_pending;
        });
}

// The work item, on the transfer thread. State changes wait for the main thread, so the
// worker never runs ahead of what the window shows.
void TransferQueue::run(const TransferTaskPtr &task, std::optional<ConflictResolution> preset,
                        const ReplaceGuard &replaceGuard, const ConflictArbiter::Prompter &prompter)
{
    TransferControl &control = *task->control;
    if (control.isCancelled()) {
        Dispatch::onMainAndWait([&] {
            task->state = {TransferTask::Phase::cancelled, {}};
            postChanged();
        });
        return;
    }
    Dispatch::onMainAndWait([&] {
        task->state = {TransferTask::Phase::preparing, {}};
        postChanged();
    });
    const qint64 size = TransferWorker::totalSize(task->sources, control);
    Dispatch::onMainAndWait([&] {
        task->totalBytes = size;
        task->state = {TransferTask::Phase::running, {}};
        postChanged();
    });

    QElapsedTimer lastReport;
    std::weak_ptr<TransferTask> weak = task;
    const TransferWorker::Reporter reporter = [&lastReport, weak](qint64 bytes,
                                                                  const QString &name) {
        if (lastReport.isValid() && lastReport.elapsed() <= 100)
            return;
        lastReport.start();
        Dispatch::onMain([weak, bytes, name] {
            if (auto t = weak.lock(); t && t->state.isActive())
                t->updateProgress(bytes, name);
        });
    };
    const QStringList errors = TransferWorker::execute(task->sources, task->destination,
                                                       task->kind == FileOperations::Kind::move,
                                                       control, preset, reporter, replaceGuard,
                                                       prompter);
    Dispatch::onMainAndWait([&] {
        if (control.isCancelled()) {
            task->state = {TransferTask::Phase::cancelled, {}};
        } else if (!errors.isEmpty()) {
            task->state = TransferTask::State::failed(errors.join(QLatin1Char('\n')));
        } else {
            task->completedBytes = task->totalBytes;
            task->state = {TransferTask::Phase::done, {}};
        }
        if (task->onCompletion)
            task->onCompletion(task->state.phase == TransferTask::Phase::done);
        postChanged();
    });
}

void TransferQueue::togglePause(const TransferTaskPtr &task)
{
    const auto phase = task->state.phase;
    if (phase != TransferTask::Phase::running && phase != TransferTask::Phase::paused)
        return;
    TransferControl &control = *task->control;
    control.setPaused(!control.isPaused());
    task->state = {control.isPaused() ? TransferTask::Phase::paused : TransferTask::Phase::running,
                   {}};
    postChanged();
}

void TransferQueue::cancel(const TransferTaskPtr &task)
{
    task->control->setCancelled(true);
    task->control->setPaused(false);
    if (task->state.phase == TransferTask::Phase::queued) {
        task->state = {TransferTask::Phase::cancelled, {}};
        postChanged();
    }
}

void TransferQueue::clearFinished()
{
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                 [](const TransferTaskPtr &t) { return !t->state.isActive(); }),
                  m_tasks.end());
    postChanged();
}

bool TransferQueue::shutdown(std::chrono::milliseconds limit)
{
    ConflictArbiter::setQuitting(true);
    ConflictPrompt::closeAll();
    for (const auto &task : m_tasks) {
        if (task->state.isActive())
            cancel(task);
    }
    // The worker may be waiting for the main thread (a state change, a prompt that now
    // answers skip at once); serve it until the transfer thread has nothing left.
    QElapsedTimer waited;
    waited.start();
    while (m_pending.load() > 0) {
        if (waited.elapsed() >= limit.count()) {
            // Still quitting: whatever the worker asks from now on is answered at once.
            std::fprintf(stderr, "talvorandix: a transfer did not stop within %lld ms\n",
                         qlonglong(limit.count()));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    ConflictArbiter::setQuitting(false);
    return true;
}
