#pragma once

#include "platform/filestamp.h"
#include "platform/result.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The settings file on disk. Every read, at start and at each later change, opens the
// file without blocking and takes it only when it is a regular file of bounded size
// that parses; anything else is damaged and is moved aside before anything is written.
namespace UserDefaultsFile {

using Values = QMap<QString, QVariant>;

// Past this size a file is no settings file of ours, and a change that would take the
// file past it is refused: reads and writes hold the same bound.
inline constexpr qint64 maxBytes = qint64(16) << 20;

// What tells one state of the file from another: a file replaced, edited or touched
// since it was last read or written has another stamp.
using Stamp = FileStamp;

struct Read {
    enum class State {
        absent, // no file (a dangling link counts as damaged)
        unchanged, // still the file of the stamp given
        usable, // read and parsed: values
        empty, // a regular file with nothing but white space in it
        damaged, // not a regular file, too large, or does not parse
        unreadable, // could not be opened: error
    };
    State state = State::absent;
    Values values;
    std::optional<Stamp> stamp;
    QString error;
};

// Reads path; when known is the file's stamp still, gives unchanged without reading.
Read read(const QString &path, const std::optional<Stamp> &known = std::nullopt);

// The bytes the file holds for values; the layout is the one the settings have always
// been written in.
QByteArray serialize(const Values &values);

// Replaces the file by bytes through a temporary, so that a full disk never leaves half
// a file; gives the stamp of the file written. Call only right after read() found the
// path absent or a regular file: a temporary replaces what the path names.
Result<Stamp> write(const QString &path, const QByteArray &bytes);

// Renames the file at path, byte for byte, to "<path>.damaged-<date>[-n]"; gives that
// name.
Result<QString> moveAside(const QString &path);

// A file moved aside by a process that could not tell anyone (a command-line tool) is
// noted beside the settings file until the next window start tells it.
void noteMovedAside(const QString &path, const QString &aside);
// The copies noted for path that are still there, oldest first, each once; the note is
// gone afterwards. A line counts only when it is the plain name of a copy moveAside()
// makes of this file, so a note never names anything outside the settings folder.
QStringList takeNotedAside(const QString &path);

// An advisory lock beside the file, held while a change is read, merged and written, so
// that two processes do not lose each other's change. Opening it takes nothing yet.
class Lock
{
public:
    explicit Lock(const QString &path);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    // Whether the lock file could be opened; when it cannot (a read-only folder), changes
    // go on unlocked, as nothing could lock them out either.
    bool usable() const { return m_fd >= 0; }
    // Tries to take the lock for up to ms (0: once); true when it is held.
    bool take(int ms);
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace UserDefaultsFile
