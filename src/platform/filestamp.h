#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct stat;

// What tells one state of a file from another, for "is this still the file I read?":
// which file (device and inode), its size, and its modification and status-change times
// in nanoseconds. The kernel sets the status-change time on every write, truncation,
// rename, link and attribute change, and no call can set it back, so a file rewritten in
// place with its size and modification time put back still shows as changed.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // ns
    qint64 changed = 0; // ns
    quint64 links = 0; // names the file has; 0 once the last one is removed
    bool operator==(const FileStamp &other) const = default;

    // Whether `later`, read from a descriptor open on this file, shows the bytes read
    // since as they were: the same stamp, or one where the file lost its last name
    // meanwhile and nothing else shows a change (a removal sets the status-change time but
    // leaves the data as it was for whoever has the file open, so a copy of it is whole).
    bool sameDataAs(const FileStamp &later) const;

    static FileStamp of(const struct stat &st);
    // Of what the descriptor is open on; nothing when it cannot be read.
    static std::optional<FileStamp> ofDescriptor(int fd);
    // Of the item at path itself, a symbolic link not followed; nothing when it cannot be
    // read (errno tells why).
    static std::optional<FileStamp> ofItem(const QString &path);
};
