#include "app/reopenchannel.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {
const QByteArray reopenRequest = QByteArrayLiteral("reopen\n");
}

QString ReopenChannel::defaultName()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/talvorandix-%1.sock").arg(getuid());
}

bool ReopenChannel::askRunningInstance(const QString &name, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(reopenRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The instance answers once it has acted, so a launch never ends before it was heard.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

ReopenChannel::ReopenChannel(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
}

ReopenChannel::~ReopenChannel()
{
    release();
}

void ReopenChannel::release()
{
    // The socket goes before the lock, so a launch that takes the lock finds no socket of ours.
    m_server->close();
    m_lock.reset();
}

bool ReopenChannel::claim(const QString &name)
{
    auto lock = std::make_unique<QLockFile>(name + QStringLiteral(".lock"));
    // An instance runs for days: only a dead owner makes its lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    return true;
}

bool ReopenChannel::listen(const QString &name, std::function<void()> onReopen)
{
    // Listening puts a new socket in the name's place (Qt renames it there), so only the
    // lock's holder may: any socket there now was left by an instance that died. Without
    // the lock it may belong to a live instance that is merely busy.
    if (!m_lock)
        return false;
    m_onReopen = std::move(onReopen);
    if (!m_server->listen(name)) {
        QLocalServer::removeServer(name);
        if (!m_server->listen(name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == reopenRequest && m_onReopen)
                    m_onReopen();
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}
