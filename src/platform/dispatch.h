#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

// Thread hops that stand in for the main queue, serial queues and global queues.
namespace Dispatch {

// Runs fn on the main thread after the current event; dropped when context has died.
// With no context it is tied to the application object.
void onMain(QObject *context, std::function<void()> fn);
inline void onMain(std::function<void()> fn)
{
    onMain(nullptr, std::move(fn));
}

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
