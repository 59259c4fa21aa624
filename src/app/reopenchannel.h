#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// The link between launches of the windowed application: the instance holding the
// per-user lock listens on a per-user local socket; a later launch asks it to reopen
// (show its main window) and ends. Main thread.
class ReopenChannel : public QObject
{
    Q_OBJECT
public:
    // The socket of this user's instance, in the runtime folder.
    static QString defaultName();

    // True when a running instance took the request.
    static bool askRunningInstance(const QString &name, int timeoutMs = 1000);

    explicit ReopenChannel(QObject *parent = nullptr);
    ~ReopenChannel() override;

    // Makes this process the user's one instance for the channel name: true when it now
    // holds the lock (name + ".lock"), which it keeps while this object lives. False
    // while a live process holds it, however long that one takes to answer; a lock left
    // by a process that died is taken over.
    bool claim(const QString &name);
    // Starts listening; onReopen runs on the main thread for every later launch. False when
    // the socket cannot be made (the application then runs without the channel) and
    // when this object holds no claim. A socket file already there is replaced: with the
    // claim held, its owner is known to be gone.
    bool listen(const QString &name, std::function<void()> onReopen);
    // Stops listening and lets go of the claim: a launch made from now on starts anew.
    void release();

private:
    QLocalServer *m_server;
    std::unique_ptr<QLockFile> m_lock;
    std::function<void()> m_onReopen;
};
