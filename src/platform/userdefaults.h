#pragma once

#include "platform/userdefaultshost.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// The user's settings, in our JSON file, where bool, int, string, string list and data
// keep their types and an empty list stays an empty list.
// File: $XDG_CONFIG_HOME/talvorandix/defaults.json. Each change reads the file again
// (another process, or the user, may have changed it), merges the change into it and
// writes it back whole through a temporary, under a lock beside the file. While another
// process holds that lock, a change is in use at once and a thread of the store's own
// writes it when the lock comes free, so no caller waits for it. A write that goes on
// without the lock still takes in what another wrote meanwhile. Safe to use from any
// thread.
namespace UserDefaultsFile {
struct Known;
class Lock;
} // namespace UserDefaultsFile

class UserDefaults
{
public:
    static UserDefaults &standard();

    // Points the standard store at another file (tests); drops what was loaded.
    static void setStandardPath(const QString &path);

    // Loads the file at path; a damaged one is moved aside to "<name>.damaged-<date>"
    // and told to host once loaded.
    explicit UserDefaults(const QString &path, std::unique_ptr<UserDefaultsHost> host =
                                                   std::make_unique<UserDefaultsHost>());
    ~UserDefaults();

    // Problems met from now on go to host. Files moved aside earlier and noted for later
    // (by this process or by a command-line tool) are told to it now, once.
    void setHost(std::unique_ptr<UserDefaultsHost> host);

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    // Stores the change in the file; false when it could not be written or was refused
    // (the host was told). A change that would make the file larger than the bound its
    // reader holds is refused whole: the store keeps what it had. A change waiting for
    // another process's lock counts as stored.
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);

    // Typed reads: nothing when absent or stored with another type.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;

    QString fileName() const;
    // Takes in what another process or the user changed in the file since it was last
    // read; nothing while another process is changing it.
    void sync();
    // Writes changes still waiting for another process's lock: waits a bounded time for it
    // (ending before the deadline of ProcessEnd, so that the write fits too), then writes
    // without it rather than lose them. Later changes are written at once, as this waits.
    // Before the end of the process begins, returns once the file holds them, however long
    // the disk takes; once it has begun, at that deadline at the latest (a write still held
    // then is left to ProcessEnd::finish). For the end of the process; the destructor does
    // the same.
    void flush();

    // What a change waits on the main thread for another process's lock before it is left
    // to the store's own thread.
    static constexpr int briefWaitMs = 20;
    // What a change that goes on without the lock waits at most for the others that do.
    static constexpr int turnWaitMs = 1000;

    // What value() gives for a stored value without a readable type wrapper (a hand-edited
    // array, a bare string): its JSON, compact. Typed reads see it as absent; it is written
    // back unchanged, and setValue() with it stores the same JSON under another key.
    struct Undecoded {
        QByteArray json;
        bool operator==(const Undecoded &other) const = default;
    };

private:
    // What a read or write met, worded only after the lock is let go: the words pick the
    // interface language, which reads these very settings.
    struct Event {
        enum class Type {
            movedAsideAtStart,
            movedAside,
            emptiedAside, // found empty where settings had been read
            movedAsideEarlier, // noted by another process; count copies in all
            notMovedAside,
            unreadable,
            writeFailed,
            tooLarge,
        };
        Type type;
        QString aside; // the copy, or why it could not be made
        QString error;
        qsizetype count = 1;
    };
    struct LoadOnly {};
    UserDefaults(const QString &path, std::unique_ptr<UserDefaultsHost> host, LoadOnly);

    // Called with m_mutex held: reads the file again when it changed, keeping a damaged
    // one aside, and puts the changes not yet written over what it read; false when
    // nothing may be written now.
    bool refresh(QList<Event> &events);
    // Called with m_mutex and the file lock held (or without it, where the lock cannot
    // work or at the end): reads the file again and writes the changes not yet written,
    // taking in what another write put there meanwhile; the failure, if any.
    std::optional<Event> writePending(QList<Event> &events, UserDefaultsFile::Lock &fileLock);
    // Called with m_mutex held: ours stands where theirs did, which was written after
    // origin (the file as the write began) was read. The values theirs changed or added,
    // and ours did not, are owed to the file; true when ours lacks some of them.
    bool takeInDisplaced(const QMap<QString, QVariant> &origin,
                         const QMap<QString, QVariant> &theirs);
    // Called with m_mutex held: whether the failure (or success) is news to tell.
    void noteOutcome(const std::optional<Event> &failure, QList<Event> &events);
    bool commit(const QString &key, const std::optional<QVariant> &value);
    // Called with m_mutex held: starts the writer's thread where none runs; false when no
    // thread could be made.
    bool startWriter();
    void writeWhenUnlocked();
    void tell(const QList<Event> &events);
    UserDefaultsHost::Problem problemFor(const Event &event) const;

    const QString m_path;
    mutable QMutex m_mutex;
    QMap<QString, QVariant> m_values; // what the file holds with m_pending put over it
    // Changes in use that the file does not hold yet: a key's value, or nothing when removed.
    QMap<QString, std::optional<QVariant>> m_pending;
    // Values of another process's write that one of ours took the place of, to be written
    // again; ours win over them.
    QMap<QString, std::optional<QVariant>> m_owed;
    bool m_rewrite = false; // the file was kept aside: write the settings in use anew
    // The file as last read or written, and what it held.
    std::unique_ptr<UserDefaultsFile::Known> m_known;
    bool m_loaded = false; // the first read is the start's
    int m_failing = 0; // 1 + the type of the failure told last; 0 after a success
    QList<Event> m_loadEvents; // told after the load returned

    // The thread that waits for another process's lock, made on first need on the rule
    // of ProcessEnd (never joined); it works on this object until it has said it ended.
    std::mutex m_writerMutex;
    std::condition_variable m_writerEnded;
    bool m_writerRunning = false;
    QWaitCondition m_wake; // with m_mutex: a change waits, or the end has come
    bool m_waiting = false; // changes wait for the writer
    std::atomic<bool> m_ending{false};

    QMutex m_hostMutex;
    std::shared_ptr<UserDefaultsHost> m_host;
};
