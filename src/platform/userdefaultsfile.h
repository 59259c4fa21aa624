#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>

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
struct Stamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // ns
    qint64 changed = 0; // ns
    bool operator==(const Stamp &other) const = default;
};

// An open descriptor, closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A state of the file that a store read or wrote: what it held, and the file itself, kept
// open so that no other file can take its inode number while the store bases its next
// write on it.
struct Known {
    Stamp stamp;
    Values values;
    Descriptor file;
};

struct Read {
    enum class State {
        absent, // no file (a dangling link counts as damaged)
        unchanged, // still the file of the stamp given
        usable, // read and parsed: values, and the file open
        empty, // a regular file with nothing but white space in it
        damaged, // not a regular file, too large, or does not parse
        unreadable, // could not be opened: error
    };
    State state = State::absent;
    Values values;
    std::optional<Stamp> stamp;
    Descriptor file;
    QString error;
};

// Reads path; when known is the file's stamp still, gives unchanged without reading.
Read read(const QString &path, const std::optional<Stamp> &known = std::nullopt);

// The bytes the file holds for values; the layout is the one the settings have always
// been written in.
QByteArray serialize(const Values &values);
// Whether two values are stored alike (a bool is not the integer 1).
bool sameValue(const QVariant &a, const QVariant &b);

// What a write did.
struct Written {
    enum class Outcome {
        written, // the file is ours, and what stood there was base
        displaced, // ours is in place, but what stood there was another write: theirs
        changed, // another write came first: nothing was written; read again
    };
    Outcome outcome = Outcome::written;
    std::unique_ptr<Known> file; // ours, when it is in place (values left to the caller)
    Read theirs; // displaced: what that file held
    QString aside; // displaced and not usable: where it was kept, if it could be
};

// Replaces the file at path (where it is a link, the file it names, as before) by bytes
// through a temporary, so that a full disk never leaves half a file. Writes compare and
// swap: base is the file the bytes were made from (null: there was none), and another
// write that came in between is never dropped unseen. Where the file system exchanges two
// names in one step, the file that stood there is exchanged for ours and looked at: if it
// is not base, it is given back as theirs. Elsewhere (NFS) the file is looked at just
// before and just after the rename. Call only right after read() found the path absent or
// a regular file: a temporary replaces what the path names.
Result<Written> write(const QString &path, const QByteArray &bytes, const Known *base);

// Renames the file at from (path itself by default), byte for byte, to
// "<path>.damaged-<date>[-n]"; gives that name.
Result<QString> moveAside(const QString &path, const QString &from = {});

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

    // Whether the lock can work: the lock file could be opened (not so in a read-only
    // folder) and the file system locks it (flock fails with ENOLCK on NFS without a lock
    // manager). A lock that cannot work locks no one out either: changes go on unlocked.
    bool usable() const { return m_fd >= 0; }
    // Tries to take the lock for up to ms (0: once); true when it is held. False at once
    // where the lock turns out not to work, which usable() then says.
    bool take(int ms);
    bool held() const { return m_held; }
    // For a change that goes on without the lock (another process held it past the end's
    // wait): waits up to ms for the other processes that do the same, so that those write
    // one at a time (a lock of another kind on the same file, which the lock's holder does
    // not hold); true when this one's turn has come.
    bool takeTurn(int ms);

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_turn = false;
};

} // namespace UserDefaultsFile
