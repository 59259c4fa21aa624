#include "platform/userdefaults.h"

#include "platform/pathcodec.h"
#include "platform/platformtext.h"
#include "platform/processend.h"
#include "platform/userdefaultsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace {

QMutex &standardMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &standardPathOverride()
{
    static QString path;
    return path;
}

std::unique_ptr<UserDefaults> &standardStore()
{
    static std::unique_ptr<UserDefaults> store;
    return store;
}

QString baseName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void putOver(UserDefaultsFile::Values &values,
             const QMap<QString, std::optional<QVariant>> &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value())
            values.insert(it.key(), *it.value());
        else
            values.remove(it.key());
    }
}

// Of the end's time, what a write made without another process's lock keeps for itself:
// the wait for that lock gives up this long before the end's deadline, so that the write
// is done by then on a disk that answers.
constexpr std::chrono::milliseconds endWriteShare{500};

// How long a wait for the lock at the end may still take.
int endLockWaitMs()
{
    return int(
        std::max(std::chrono::milliseconds(0), ProcessEnd::timeLeft() - endWriteShare).count());
}

// Whether the end of the process has begun and its deadline has passed: no wait goes on.
bool pastEndDeadline()
{
    return ProcessEnd::hasBegun() && ProcessEnd::timeLeft().count() == 0;
}

// Runs as the application object is destroyed: changes that wait for another process's
// lock are written while everything they may tell still stands.
void flushStandard()
{
    UserDefaults *store = nullptr;
    {
        QMutexLocker lock(&standardMutex());
        store = standardStore().get();
    }
    if (store)
        store->flush();
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    QMutexLocker lock(&standardMutex());
    auto &store = standardStore();
    if (store)
        return *store;
    QString path = standardPathOverride();
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
               + QStringLiteral("/talvorandix/defaults.json");
    static const bool flushAtEnd = [] {
        qAddPostRoutine(flushStandard);
        return true;
    }();
    Q_UNUSED(flushAtEnd);
    store.reset(new UserDefaults(path, std::make_unique<UserDefaultsHost>(), LoadOnly{}));
    UserDefaults &loaded = *store;
    lock.unlock();
    loaded.tell(std::exchange(loaded.m_loadEvents, {}));
    return loaded;
}

void UserDefaults::setStandardPath(const QString &path)
{
    QMutexLocker lock(&standardMutex());
    standardPathOverride() = path;
    standardStore().reset();
}

UserDefaults::UserDefaults(const QString &path, std::unique_ptr<UserDefaultsHost> host)
    : UserDefaults(path, std::move(host), LoadOnly{})
{
    tell(std::exchange(m_loadEvents, {}));
}

UserDefaults::UserDefaults(const QString &path, std::unique_ptr<UserDefaultsHost> host, LoadOnly)
    : m_path(path), m_host(std::move(host))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!refresh(m_loadEvents))
        m_failing = int(m_loadEvents.last().type) + 1; // told once loaded, not again
    m_loaded = true;
}

UserDefaults::~UserDefaults()
{
    flush();
    // The writer works on this object until it says it ended. The program's store goes
    // only after ProcessEnd::finish(), which ends the process first while a writer is
    // still held: here it waits only for one on its way out.
    std::unique_lock lock(m_writerMutex);
    m_writerEnded.wait(lock, [this] { return !m_writerRunning; });
}

void UserDefaults::setHost(std::unique_ptr<UserDefaultsHost> host)
{
    {
        QMutexLocker lock(&m_hostMutex);
        m_host = std::move(host);
    }
    // However many copies a note names, the user hears of them once.
    const QStringList noted = UserDefaultsFile::takeNotedAside(m_path);
    if (!noted.isEmpty())
        tell({Event{Event::Type::movedAsideEarlier, noted.last(), {}, noted.size()}});
}

void UserDefaults::flush()
{
    // Before the end begins, these waits last until the write is done: a flush promises the
    // file holds the changes, and a tool's process ends right after it. Once the end has
    // begun they last until its deadline; the writer holds the end meanwhile. The store's
    // own lock is waited for the same way: a writer whose write a medium holds keeps it.
    while (!m_mutex.tryLock(int(ProcessEnd::timeLeft().count()))) {
        if (pastEndDeadline())
            return;
    }
    m_ending = true;
    m_wake.wakeAll();
    m_mutex.unlock();
    std::unique_lock lock(m_writerMutex);
    while (!m_writerEnded.wait_until(lock, ProcessEnd::deadline(),
                                     [this] { return !m_writerRunning; })) {
        if (pastEndDeadline())
            return;
    }
}

bool UserDefaults::startWriter()
{
    {
        const std::lock_guard lock(m_writerMutex);
        if (m_writerRunning)
            return true;
        m_writerRunning = true;
    }
    // Held for the writer's whole life, and let go only after its last step on this
    // object: until then the end of the process waits for it (until its deadline).
    auto held = std::make_shared<ProcessEnd::Held>();
    const int error = ProcessEnd::startThread("tx-settings", [this, held] {
        writeWhenUnlocked();
        const std::lock_guard lock(m_writerMutex);
        m_writerRunning = false;
        m_writerEnded.notify_all();
    });
    if (error == 0)
        return true;
    const std::lock_guard lock(m_writerMutex);
    m_writerRunning = false;
    return false;
}

bool UserDefaults::refresh(QList<Event> &events)
{
    using State = UserDefaultsFile::Read::State;
    UserDefaultsFile::Read read = UserDefaultsFile::read(
        m_path, m_known ? std::optional<UserDefaultsFile::Stamp>(m_known->stamp) : std::nullopt);
    switch (read.state) {
    case State::unchanged:
        return true;
    case State::absent:
        // Gone while running: the settings in use are written again at the next change.
        m_known.reset();
        return true;
    case State::empty:
        // A file emptied where settings were read is what a shell's "> file" or an editor
        // between its truncate and its write leaves: no wish to drop them all.
        if (!m_values.isEmpty())
            break;
        [[fallthrough]];
    case State::usable:
        m_values = read.values;
        putOver(m_values, m_owed);
        putOver(m_values, m_pending);
        m_known = std::make_unique<UserDefaultsFile::Known>();
        m_known->stamp = *read.stamp;
        m_known->values = std::move(read.values);
        m_known->file = std::move(read.file);
        return true;
    case State::unreadable:
        events << Event{Event::Type::unreadable, {}, read.error};
        return false;
    case State::damaged:
        break;
    }
    // Damaged: read as empty it would be overwritten by the next change, losing every
    // setting in it. It is moved aside first, never replaced: being renamed, it keeps
    // what a writer that has it open still puts into it.
    const Result<QString> aside = UserDefaultsFile::moveAside(m_path);
    if (!aside) {
        events << Event{Event::Type::notMovedAside, {}, aside.error()};
        return false;
    }
    m_known.reset();
    m_rewrite = m_loaded;
    const Event::Type type = read.state == State::empty ? Event::Type::emptiedAside
                             : m_loaded                 ? Event::Type::movedAside
                                                        : Event::Type::movedAsideAtStart;
    events << Event{type, *aside, {}};
    return true;
}

std::optional<UserDefaults::Event> UserDefaults::writePending(QList<Event> &events,
                                                              UserDefaultsFile::Lock &fileLock)
{
    using Outcome = UserDefaultsFile::Written::Outcome;
    // Without the lock (the end came while another process held it), processes that end
    // together write one at a time, each reading what the one before wrote. What they
    // still meet (the lock's holder writing after all, another program) is taken in below.
    if (!fileLock.held())
        fileLock.takeTurn(ProcessEnd::hasBegun() ? endLockWaitMs() : turnWaitMs);
    // Each round reads what another write put there meanwhile. Writers that keep taking
    // each other's place (several without a lock, on a slow disk) wait a random while
    // before the next round, longer each time, so that one of them gets through first.
    UserDefaultsFile::Values origin;
    int owingRounds = 0;
    for (int round = 0; round < 12; ++round) {
        if (owingRounds > 0)
            QThread::msleep(QRandomGenerator::global()->bounded(1u << std::min(owingRounds, 8)));
        if (!refresh(events))
            return events.takeLast();
        if (m_pending.isEmpty() && m_owed.isEmpty() && !m_rewrite)
            return std::nullopt;
        // What the file held as this write began: a write that takes this one's place
        // changed what differs from it.
        if (round == 0)
            origin = m_known ? m_known->values : UserDefaultsFile::Values();
        const QByteArray bytes = UserDefaultsFile::serialize(m_values);
        if (bytes.size() > UserDefaultsFile::maxBytes) {
            // Changes that waited do not fit with what another process wrote meanwhile:
            // they are refused, and the file stays as it is.
            m_pending.clear();
            m_owed.clear();
            m_known.reset();
            refresh(events);
            return Event{Event::Type::tooLarge, {}, {}};
        }
        Result<UserDefaultsFile::Written> result = UserDefaultsFile::write(m_path, bytes,
                                                                           m_known.get());
        if (!result)
            return Event{Event::Type::writeFailed, {}, result.error()};
        UserDefaultsFile::Written &written = result.value();
        if (written.outcome == Outcome::changed)
            continue;
        m_known = std::move(written.file);
        m_known->values = m_values;
        m_rewrite = false;
        if (written.outcome == Outcome::written) {
            m_pending.clear();
            m_owed.clear();
            return std::nullopt;
        }
        // Another process's write came between our read and ours, which has just taken
        // its place: what it changed is written again with ours. Ours, in place, is
        // complete when it changed nothing ours lacks (or was no settings file).
        bool owing = false;
        if (written.theirs.state == UserDefaultsFile::Read::State::usable)
            owing = takeInDisplaced(origin, written.theirs.values);
        else if (!written.aside.isEmpty())
            events << Event{Event::Type::movedAside, written.aside, {}};
        if (!owing) {
            m_pending.clear();
            m_owed.clear();
            return std::nullopt;
        }
        ++owingRounds;
    }
    return Event{Event::Type::writeFailed, {}, {}};
}

bool UserDefaults::takeInDisplaced(const UserDefaultsFile::Values &origin,
                                   const UserDefaultsFile::Values &theirs)
{
    // A value of theirs counts when it differs from the file as this write began. What
    // theirs lacks is no removal of theirs: a write made from an older file than ours (or
    // from none) lacks what came since, and its writer takes in what it displaced itself.
    // Our own changes came later and stand.
    bool owing = false;
    for (auto it = theirs.begin(); it != theirs.end(); ++it) {
        const QString &key = it.key();
        if (m_pending.contains(key)
            || (origin.contains(key) && UserDefaultsFile::sameValue(origin.value(key), *it)))
            continue;
        m_owed.insert(key, *it);
        if (!m_values.contains(key) || !UserDefaultsFile::sameValue(m_values.value(key), *it)) {
            m_values.insert(key, *it);
            owing = true;
        }
    }
    return owing;
}

void UserDefaults::noteOutcome(const std::optional<Event> &failure, QList<Event> &events)
{
    // A failure is told when it starts, not at every change after it.
    if (failure && m_failing != int(failure->type) + 1) {
        m_failing = int(failure->type) + 1;
        events << *failure;
    } else if (!failure) {
        m_failing = 0;
    }
}

bool UserDefaults::commit(const QString &key, const std::optional<QVariant> &value)
{
    QList<Event> events;
    std::optional<Event> failure;
    {
        QMutexLocker lock(&m_mutex);
        UserDefaultsFile::Lock fileLock(m_path);
        // Another process holds the lock only while it writes a few kilobytes; one that
        // holds it longer must not hold up the caller (the window), so the change is left
        // to the writer's thread. At the end of the process there is no such thread: the
        // change waits a bounded time and then goes on unlocked rather than be lost.
        bool later = m_waiting;
        if (!later && m_ending)
            fileLock.take(endLockWaitMs());
        else if (!later)
            later = !fileLock.take(briefWaitMs) && fileLock.usable();
        const bool writable = later || refresh(events);
        if (!writable)
            failure = events.takeLast();
        UserDefaultsFile::Values next = m_values;
        putOver(next, {{key, value}});
        if (UserDefaultsFile::serialize(next).size() > UserDefaultsFile::maxBytes) {
            // Refused whole: the file and the settings in use stay as they were.
            failure = Event{Event::Type::tooLarge, {}, {}};
        } else {
            // Kept for this session even where it cannot be written, and written with the
            // next change that can.
            m_values = std::move(next);
            m_pending.insert(key, value);
            // No thread to wait for the lock: written now without it, as a lock that
            // cannot work is.
            if (later && !startWriter())
                later = false;
            if (later) {
                m_waiting = true;
                m_wake.wakeAll();
            } else if (writable) {
                failure = writePending(events, fileLock);
            }
        }
        noteOutcome(failure, events);
    }
    tell(events);
    return !failure;
}

void UserDefaults::writeWhenUnlocked()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (!m_waiting && !m_ending)
            m_wake.wait(&m_mutex);
        if (!m_waiting)
            return;
        lock.unlock();
        QList<Event> events;
        {
            UserDefaultsFile::Lock fileLock(m_path);
            std::optional<ProcessEnd::Clock::time_point> giveUp;
            while (fileLock.usable() && !fileLock.take(50)) {
                if (!m_ending)
                    continue;
                if (!giveUp)
                    giveUp = ProcessEnd::deadline() - endWriteShare;
                else if (ProcessEnd::Clock::now() >= *giveUp)
                    break;
            }
            lock.relock();
            m_waiting = false;
            noteOutcome(writePending(events, fileLock), events);
            lock.unlock();
        }
        tell(events);
        lock.relock();
    }
}

UserDefaultsHost::Problem UserDefaults::problemFor(const Event &event) const
{
    using Kind = UserDefaultsHost::Problem::Kind;
    UserDefaultsHost::Problem problem;
    problem.file = m_path;
    const QString unreadTitle =
        PlatformText::tr(QStringLiteral("No se pudo leer el archivo de ajustes"),
                         QStringLiteral("The settings file could not be read"));
    const QString unsavedTitle =
        PlatformText::tr(QStringLiteral("No se pudieron guardar los ajustes"),
                         QStringLiteral("The settings could not be saved"));
    const QString file = PathCodec::displayName(m_path);
    switch (event.type) {
    case Event::Type::movedAsideAtStart:
    case Event::Type::movedAside:
        problem.kind = Kind::movedAside;
        problem.aside = event.aside;
        problem.message = unreadTitle;
        problem.details =
            (event.type == Event::Type::movedAsideAtStart
                 ? PlatformText::tr(QStringLiteral("«%1» está dañado: se guardó como «%2» y el "
                                                   "programa empezó con los ajustes "
                                                   "predeterminados."),
                                    QStringLiteral("“%1” is damaged: it was kept as “%2”, and the "
                                                   "program started with the default settings."))
                 : PlatformText::tr(QStringLiteral("«%1» cambió y está dañado: se guardó como "
                                                   "«%2» y los ajustes en uso se escribieron en "
                                                   "su lugar."),
                                    QStringLiteral("“%1” changed and is damaged: it was kept as "
                                                   "“%2”, and the settings in use were written "
                                                   "in its place.")))
                .arg(PathCodec::displayName(baseName(m_path)), PathCodec::displayName(event.aside));
        break;
    case Event::Type::emptiedAside:
        problem.kind = Kind::movedAside;
        problem.aside = event.aside;
        problem.message = unreadTitle;
        problem.details =
            PlatformText::tr(QStringLiteral("«%1» estaba vacío: se guardó como «%2» y los "
                                            "ajustes en uso se escribieron en su lugar."),
                             QStringLiteral("“%1” was found empty: it was kept as “%2”, and "
                                            "the settings in use were written in its place."))
                .arg(PathCodec::displayName(baseName(m_path)), PathCodec::displayName(event.aside));
        break;
    case Event::Type::movedAsideEarlier: {
        // Another process kept it aside; what was loaded or saved since is not known here.
        problem.kind = Kind::movedAside;
        problem.aside = event.aside;
        problem.message = unreadTitle;
        const QString name = PathCodec::displayName(baseName(m_path));
        const QString aside = PathCodec::displayName(event.aside);
        problem.details =
            event.count == 1
                ? PlatformText::tr(QStringLiteral("«%1» no se pudo usar y se guardó como «%2»."),
                                   QStringLiteral("“%1” could not be used and was kept as “%2”."))
                      .arg(name, aside)
                : PlatformText::tr(QStringLiteral("«%1» no se pudo usar %2 veces; las copias se "
                                                  "guardaron junto a él, la última como «%3»."),
                                   QStringLiteral("“%1” could not be used %2 times; the copies "
                                                  "were kept beside it, the latest as “%3”."))
                      .arg(name, QString::number(event.count), aside);
        break;
    }
    case Event::Type::notMovedAside:
        problem.kind = Kind::notMovedAside;
        problem.message = unreadTitle;
        problem.details =
            PlatformText::tr(QStringLiteral("«%1» está dañado y no pudo apartarse; los "
                                            "cambios de ajustes no se guardarán."),
                             QStringLiteral("“%1” is damaged and could not be moved aside; "
                                            "changes to settings will not be saved."))
                .arg(file);
        break;
    case Event::Type::unreadable:
        problem.kind = Kind::notSaved;
        problem.message = unsavedTitle;
        problem.details =
            QStringLiteral("«%1»: %2 (%3)")
                .arg(file,
                     PlatformText::tr(QStringLiteral("el archivo guardado no pudo leerse"),
                                      QStringLiteral("the stored file could not be read")),
                     event.error);
        break;
    case Event::Type::writeFailed:
        problem.kind = Kind::notSaved;
        problem.message = unsavedTitle;
        problem.details =
            QStringLiteral("«%1»: %2")
                .arg(file, PlatformText::tr(QStringLiteral("el archivo no pudo escribirse"),
                                            QStringLiteral("the file could not be written")));
        break;
    case Event::Type::tooLarge:
        problem.kind = Kind::notSaved;
        problem.message = unsavedTitle;
        problem.details =
            QStringLiteral("«%1»: %2")
                .arg(file, PlatformText::tr(
                               QStringLiteral("el cambio haría el archivo mayor de %1 MiB; no se "
                                              "guardó y los ajustes siguen como estaban"),
                               QStringLiteral("the change would make the file larger than %1 "
                                              "MiB; it was not saved, and the settings stay as "
                                              "they were"))
                               .arg(UserDefaultsFile::maxBytes >> 20));
        break;
    }
    return problem;
}

// Runs with no lock of the store held, so the words may ask for the interface language,
// which reads the settings.
void UserDefaults::tell(const QList<Event> &events)
{
    for (const Event &event : events) {
        const UserDefaultsHost::Problem problem = problemFor(event);
        std::shared_ptr<UserDefaultsHost> host;
        {
            QMutexLocker lock(&m_hostMutex);
            host = m_host;
        }
        if (host)
            host->tell(problem);
    }
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    return commit(key, value);
}

bool UserDefaults::remove(const QString &key)
{
    return commit(key, std::nullopt);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> UserDefaults::stringListValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return v.toStringList();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

QString UserDefaults::fileName() const
{
    return m_path;
}

void UserDefaults::sync()
{
    QList<Event> events;
    {
        QMutexLocker lock(&m_mutex);
        // While another process changes the file, what it writes is taken in afterwards.
        if (m_waiting)
            return;
        UserDefaultsFile::Lock fileLock(m_path);
        if (!fileLock.take(briefWaitMs) && fileLock.usable())
            return;
        // Writes only what a failed write left, or the settings in use over a file kept
        // aside.
        noteOutcome(writePending(events, fileLock), events);
    }
    tell(events);
}
