#pragma once

#include <QMutex>

// The pause and cancel flags of one task, shared by the main thread (which sets them)
// and the transfer queue's thread (which polls them). Each access takes the lock alone.
class TransferControl
{
public:
    bool isPaused() const
    {
        QMutexLocker locker(&m_lock);
        return m_paused;
    }
    void setPaused(bool paused)
    {
        QMutexLocker locker(&m_lock);
        m_paused = paused;
    }
    bool isCancelled() const
    {
        QMutexLocker locker(&m_lock);
        return m_cancelled;
    }
    void setCancelled(bool cancelled)
    {
        QMutexLocker locker(&m_lock);
        m_cancelled = cancelled;
    }

private:
    mutable QMutex m_lock;
    bool m_paused = false;
    bool m_cancelled = false;
};
