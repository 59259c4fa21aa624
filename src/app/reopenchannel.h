#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

// The link between launches of the windowed application: the first instance listens on
// a per-user local socket; a later launch asks it to reopen (show its main window) and
// ends. Main thread.
class ReopenChannel : public QObject
{
    Q_OBJECT
public:
    // The socket of this user's instance, in the runtime folder.
    static QString defaultName();

    // True when a running instance took the request.
    static bool askRunningInstance(const QString &name, int timeoutMs = 1000);

    explicit ReopenChannel(QObject *parent = nullptr);
    // Starts listening; onReopen runs on the main thread for every later launch. False when
    // the socket cannot be made (the application then runs without the channel).
    bool listen(const QString &name, std::function<void()> onReopen);

private:
    QLocalServer *m_server;
    std::function<void()> m_onReopen;
};
