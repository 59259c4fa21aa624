#include "transfers/transferqueue.h"

#include "platform/dispatch.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/result.h"
#include "transfers/conflictarbiter.h"
#include "transfers/conflictprompt.h"
#include "transfers/transferqueuewindowcontroller.h"
#include "transfers/transferworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <list>
#include <utility>

namespace {

void postChanged()
{
    NotificationCenter::shared().post(QString::fromLatin1(TransferQueue::changed));
}

QByteArray pathBytes(const QUrl &url)
{
    QByteArray path = PathCodec::encode(PathCodec::fromUrl(url));
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray lastComponentOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// A name without its last extension: the free names a copy may take instead of its own
// ("a 2.txt" for "a.txt") all begin with it.
QByteArray stemOf(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

// One lies at or below the other.
bool related(const QByteArray &a, const QByteArray &b)
{
    const QByteArray &shorter = a.size() <= b.size() ? a : b;
    const QByteArray &longer = a.size() <= b.size() ? b : a;
    if (shorter == "/")
        return true;
    return longer.startsWith(shorter)
           && (longer.size() == shorter.size() || longer.at(shorter.size()) == '/');
}

} // namespace

// What a task's worker may touch: its sources (read, and removed by a move) and in its
// destination folder the names its items take (their own, or a free name after them).
struct TransferQueue::Claim {
    explicit Claim(const TransferTask &task) : folder(pathBytes(task.destination))
    {
        for (const QUrl &source : task.sources) {
            const QByteArray path = pathBytes(source);
            const QByteArray name = lastComponentOf(path);
            trees << path << folder + '/' + name;
            stems << stemOf(name);
        }
    }

    bool meets(const Claim &other) const
    {
        for (const QByteArray &mine : trees) {
            for (const QByteArray &theirs : other.trees) {
                if (related(mine, theirs))
                    return true;
            }
        }
        if (folder != other.folder)
            return false;
        for (const QByteArray &mine : stems) {
            for (const QByteArray &theirs : other.stems) {
                if (mine.startsWith(theirs) || theirs.startsWith(mine))
                    return true;
            }
        }
        return false;
    }

    QByteArray folder;
    QList<QByteArray> trees;
    QList<QByteArray> stems;
};

struct TransferQueue::Pending {
    TransferTaskPtr task;
    std::optional<ConflictResolution> preset;
    ReplaceGuard replaceGuard;
    ConflictArbiter::Prompter prompter;
};

// A task's work item from its start until its worker has returned. Main thread only.
struct TransferQueue::Run {
    explicit Run(Pending p) : pending(std::move(p)), claim(*pending.task)
    {
        // A worker waiting for the user is not held by a medium: a cancel takes effect
        // once the question is answered, as before.
        pending.prompter = [inner = std::move(pending.prompter),
                            asking = asking](const QString &item, const QString &destination,
                                             std::function<void(ConflictArbiter::Answer)> reply) {
            auto question = std::make_shared<Question>(asking);
            inner(item, destination, [question, reply = std::move(reply)](auto answer) {
                question->answered();
                reply(answer);
            });
        };
    }

    // Counts itself among the questions open until answered, or dropped unanswered.
    struct Question {
        explicit Question(std::shared_ptr<int> open) : m_open(std::move(open)) { ++*m_open; }
        ~Question() { answered(); }
        void answered()
        {
            if (!std::exchange(m_done, true))
                --*m_open;
        }

    private:
        std::shared_ptr<int> m_open;
        bool m_done = false;
    };

    std::shared_ptr<int> asking = std::make_shared<int>(0); // questions open
    Pending pending;
    Claim claim;
    bool abandoned = false; // the task ended without its worker
    bool ended = false; // the worker has returned
};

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
    m_waiting.append(
        std::make_shared<Pending>(Pending{task, preset, std::move(replaceGuard), m_prompter}));
    startNext();
}

void TransferQueue::startNext()
{
    if (m_current)
        return;
    // A task may not go ahead of an earlier one it may touch the same items as.
    QList<const Claim *> ahead;
    for (const std::shared_ptr<Run> &held : std::as_const(m_abandoned))
        ahead << &held->claim;
    std::list<Claim> skipped;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        const std::shared_ptr<Pending> pending = *it;
        const TransferTaskPtr &task = pending->task;
        // Its turn has come: a task cancelled before it started ends here, unrun.
        if (task->control->isCancelled()) {
            it = m_waiting.erase(it);
            task->state = {TransferTask::Phase::cancelled, {}};
            postChanged();
            continue;
        }
        Claim claim(*task);
        if (std::any_of(ahead.cbegin(), ahead.cend(),
                        [&claim](const Claim *other) { return claim.meets(*other); })) {
            ahead << &skipped.emplace_back(std::move(claim));
            ++it;
            continue;
        }
        m_waiting.erase(it);
        auto current = std::make_shared<Run>(std::move(*pending));
        m_current = current;
        const int error = m_workQueue->async([this, current] { run(current); });
        if (!error)
            return;
        // No thread to run it on: the task fails with that, and the next one is tried.
        m_current = nullptr;
        current->ended = true;
        finish(current->pending.task, TransferTask::State::failed(errnoDescription(error)));
        startNext();
        return;
    }
}

// The work item, on the transfer thread. State changes wait for the main thread, so the
// worker never runs ahead of what the window shows; once the task was given up, they
// change nothing.
void TransferQueue::run(const std::shared_ptr<Run> &current)
{
    const TransferTaskPtr task = current->pending.task;
    TransferControl &control = *task->control;
    const auto onMain = [&current](const std::function<void()> &fn) {
        Dispatch::onMainAndWait([&] {
            if (!current->abandoned)
                fn();
        });
    };
    onMain([&] {
        task->state = {TransferTask::Phase::preparing, {}};
        postChanged();
    });
    const qint64 size = TransferWorker::totalSize(task->sources, control);
    onMain([&] {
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
    const Pending &p = current->pending;
    const QStringList errors = TransferWorker::execute(task->sources, task->destination,
                                                       task->kind == FileOperations::Kind::move,
                                                       control, p.preset, reporter, p.replaceGuard,
                                                       p.prompter);
    Dispatch::onMainAndWait([&] {
        if (!current->abandoned) {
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
        }
        ended(current);
    });
}

void TransferQueue::ended(const std::shared_ptr<Run> &current)
{
    current->ended = true;
    if (m_current == current)
        m_current = nullptr;
    m_abandoned.removeAll(current);
    // The next work item waits on the transfer thread until this one has returned.
    startNext();
}

// Main thread: the task's worker did not stop in time; the task ends without it.
void TransferQueue::giveUp(const std::shared_ptr<Run> &current)
{
    if (current->ended || m_current != current)
        return;
    if (*current->asking > 0) {
        QTimer::singleShot(cancelLimit, QCoreApplication::instance(),
                           [this, weak = std::weak_ptr<Run>(current)] {
                               if (const std::shared_ptr<Run> run = weak.lock())
                                   giveUp(run);
                           });
        return;
    }
    current->abandoned = true;
    m_current = nullptr;
    m_abandoned.append(current);
    m_workQueue->abandonCurrent();
    finish(current->pending.task, {TransferTask::Phase::cancelled, {}});
    startNext();
}

void TransferQueue::finish(const TransferTaskPtr &task, TransferTask::State state)
{
    task->state = std::move(state);
    if (task->onCompletion)
        task->onCompletion(false);
    postChanged();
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
    // A worker held where the cancel cannot reach it is not waited for longer.
    if (m_current && m_current->pending.task == task) {
        QTimer::singleShot(cancelLimit, QCoreApplication::instance(),
                           [this, current = std::weak_ptr<Run>(m_current)] {
                               if (const std::shared_ptr<Run> run = current.lock())
                                   giveUp(run);
                           });
    }
    startNext();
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
    startNext();
    // The worker may be waiting for the main thread (a state change, a prompt that now
    // answers skip at once); serve it until no task is under way.
    QElapsedTimer waited;
    waited.start();
    while (m_current || !m_waiting.isEmpty()) {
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
