#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class BlockingThreads;

// Thread hops that stand in for the main queue, serial queues and global queues.
namespace Dispatch {

// Runs fn on the main thread after the current event, tied to the application: dropped
// only when there is no application (any more).
void onMain(std::function<void()> fn);

// Runs fn on the main thread after the current event while context lives: a context that
// is already null at the call, or dies before fn's turn, drops the call. Safe from any
// thread: the copy of the guard is checked on the main thread right before fn runs.
template <class T>
void onMain(const QPointer<T> &context, std::function<void()> fn)
{
    if (context.isNull())
        return;
    onMain([context, fn = std::move(fn)] {
        if (!context.isNull())
            fn();
    });
}

// The same for a context the caller holds alive at the call, on the thread that owns it
// (a main-thread object posting to itself): null drops the call, and the call goes with
// the object if it dies first. From another thread, pass a QPointer instead.
void onMain(QObject *context, std::function<void()> fn);

// Runs fn on the main thread and waits for it. On the main thread it runs at once.
// Only workers call this; the main thread never waits on a worker.
void onMainAndWait(const std::function<void()> &fn);

bool isMainThread();

// Runs fn on the pool of short background jobs (BlockingThreads::shared()), which the end
// of the process waits for only until its deadline; 0, or the error that kept a thread
// from being made (fn is dropped).
int global(std::function<void()> fn);

} // namespace Dispatch

// One thread at a time, first in first out, on the rule of ProcessEnd (the end of the
// process waits for a job under way until its deadline). Owned by whoever made it, and
// called from the owner's thread; destroying it drops the jobs not started and waits for
// none.
class SerialQueue
{
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }
    // 0, or the error that kept a thread from being made for it (fn is dropped).
    int async(std::function<void()> fn);
    // Gives up on the job under way (held where nothing reaches it): it goes on alone, on
    // its thread, and the jobs after it start at once on another.
    void abandonCurrent();

private:
    QString m_label;
    std::unique_ptr<BlockingThreads> m_threads;
};
