#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

// Remembers which keys were claimed in this process, for work that is done once per key
// (such as sweeping a folder of stale temporaries) from any thread.
class OncePerKey
{
public:
    // True for the first caller with this key, false for every later one.
    bool claim(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        if (m_claimed.contains(key))
            return false;
        m_claimed.insert(key);
        return true;
    }

private:
    QMutex m_mutex;
    QSet<QString> m_claimed;
};
