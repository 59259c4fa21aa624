#pragma once

#include <QMutex>

// The pause and cancel flags of one task, shared by the main thread (which sets them)
// and the transfer queue's thread (which polls them), and the count of items the worker
// skipped. Each access takes the lock alone.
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

    // Items left alone at a name clash (the user or the preset said skip).
    void noteSkipped()
    {
        QMutexLocker locker(&m_lock);
        ++m_skipped;
    }
    int skippedItems() const
    {
        QMutexLocker locker(&m_lock);
        return m_skipped;
    }

private:
    mutable QMutex m_lock;
    int m_skipped = 0;
    bool m_paused = false;
    bool m_cancelled = false;
};
