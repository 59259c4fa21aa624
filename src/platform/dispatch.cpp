/*
 * Moves work between threads: calls for the main thread go through Qt's event queue, background
 * calls to BlockingThreads pools. A SerialQueue is a pool of one thread, so its jobs run one by
 * one in the order queued.
 */
#include "platform/dispatch.h"

#include "platform/blockingthreads.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace Dispatch {

void onMain(std::function<void()> fn)
{
    if (QObject *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void onMain(QObject *context, std::function<void()> fn)
{
    if (!context)
        return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    // With no application every thread counts as the main one, so onMainAndWait runs fn in place
    // rather than posting to a null object.
    return !app || QThread::currentThread() == app->thread();
}

void onMainAndWait(const std::function<void()> &fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

int global(std::function<void()> fn)
{
    return BlockingThreads::shared().start(std::move(fn));
}

} // namespace Dispatch

namespace {

BlockingThreads *serialThreads(const QString &label)
{
    // "talvorandix.transfers" runs on "tx-transfers": thread names show 15 bytes.
    const QByteArray name = "tx-" + label.section(QLatin1Char('.'), -1).toUtf8().left(12);
    return new BlockingThreads(name.constData(), 1);
}

} // namespace

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label)), m_threads(serialThreads(m_label))
{
}

SerialQueue::~SerialQueue() = default;

int SerialQueue::async(std::function<void()> fn)
{
    return m_threads->start(std::move(fn));
}

void SerialQueue::abandonCurrent()
{
    // Taken first, since destroying the old pool drops its queued jobs; the thread still busy
    // keeps the pool's state alive through its own shared pointer.
    std::deque<std::function<void()>> rest = m_threads->takeQueued();
    m_threads.reset(serialThreads(m_label));
    for (std::function<void()> &job : rest)
        m_threads->start(std::move(job));
}
