#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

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

// Runs fn on the global pool.
void global(std::function<void()> fn);

} // namespace Dispatch

// One thread, first in first out. Owned by whoever made it; destroying it waits for
// the work already queued.
class SerialQueue
{
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }
    void async(std::function<void()> fn);
    // Blocks until everything queued before this call has run.
    void waitForDone();

private:
    QString m_label;
    std::unique_ptr<QThreadPool> m_pool;
};
