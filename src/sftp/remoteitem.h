#pragma once

#include "sftp/sftpclient.h"

#include <QByteArray>
#include <QList>
#include <QString>

// An entry of the remote listing as the browser shows it.
struct RemoteItem {
    QByteArray name; // as the server sent it
    bool isDirectory = false;
    qint64 size = 0;

    static RemoteItem from(const RemoteEntry &entry);
    QString displayName() const;
};

namespace RemotePaths {

// The path of the entry called name inside folder: the bare name at the top ".".
QByteArray child(const QByteArray &folder, const QByteArray &name);
// One level up: "." from the top level and from a single component.
QByteArray parent(const QByteArray &path);
// A remote name that names one entry of its folder, and may become a local file name:
// not empty, ".", "..", and without "/" or NUL. Other names are shown but never acted on.
bool isSafeLocalName(const QByteArray &name);

// Without "." and "..", folders first, then names in the file manager's order (numbers
// by value, case ignored); equal names keep the server's order.
QList<RemoteItem> displayOrder(const QList<RemoteEntry> &entries);

} // namespace RemotePaths
