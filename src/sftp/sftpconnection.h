#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One saved SFTP connection. Never holds a password or a passphrase.
struct SFTPConnection {
    QUuid id = QUuid::createUuid();
    QString name;
    QString host;
    qint64 port = 22;
    QString user;
    bool usesKey = false;
    std::optional<QString> keyPath;

    // The secret store's account of the connection's password: user@host, no port.
    QString keychainAccount() const;
};

// The saved connections as JSON data under "sftpConnections" in the user defaults.
// Every call reads or writes the store; nothing is cached. Main thread.
namespace SFTPConnectionStore {

inline constexpr char defaultsKey[] = "sftpConnections";

// An empty list when the value is missing, not data, or does not decode as a whole
// (the stored bytes then stay untouched until the next write).
QList<SFTPConnection> connections();
void setConnections(const QList<SFTPConnection> &connections);

// The stored form, exposed for the store's tests.
std::optional<QList<SFTPConnection>> decode(const QByteArray &data);
QByteArray encode(const QList<SFTPConnection> &connections);

} // namespace SFTPConnectionStore
