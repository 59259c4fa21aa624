#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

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

void global(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

} // namespace Dispatch

SerialQueue::SerialQueue(QString label) : m_label(std::move(label)), m_pool(new QThreadPool)
{
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(-1);
    m_pool->setObjectName(m_label);
}

SerialQueue::~SerialQueue()
{
    m_pool->waitForDone();
}

void SerialQueue::async(std::function<void()> fn)
{
    m_pool->start(std::move(fn));
}

void SerialQueue::waitForDone()
{
    m_pool->waitForDone();
}
