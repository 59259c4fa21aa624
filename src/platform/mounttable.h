#pragma once

#include <QByteArray>

// The process's mount table (/proc/self/mountinfo), read without reaching any mounted
// file system: one that stopped answering is still found here. Any thread.
namespace MountTable {

struct Mount {
    QByteArray point; // the mount point holding the path, as bytes
    QByteArray type; // its file system type, as the table names it
    QByteArray device; // "major:minor": one medium, however many points show it
};

// The mount holding path (bytes, absolute): the last of the longest points above it.
Mount mountOf(const QByteArray &path);

} // namespace MountTable
