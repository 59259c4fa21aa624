#include "platform/userdefaults.h"

#include "platform/pathcodec.h"
#include "platform/platformtext.h"
#include "platform/userdefaultsfile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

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

UserDefaults::~UserDefaults() = default;

void UserDefaults::setHost(std::unique_ptr<UserDefaultsHost> host)
{
    {
        QMutexLocker lock(&m_hostMutex);
        m_host = std::move(host);
    }
    QList<Event> noted;
    for (const QString &aside : UserDefaultsFile::takeNotedAside(m_path))
        noted << Event{Event::Type::movedAsideAtStart, aside, {}};
    tell(noted);
}

bool UserDefaults::refresh(QList<Event> &events)
{
    using State = UserDefaultsFile::Read::State;
    UserDefaultsFile::Read read = UserDefaultsFile::read(
        m_path, m_stamp ? std::optional<UserDefaultsFile::Stamp>(*m_stamp) : std::nullopt);
    switch (read.state) {
    case State::unchanged:
        return true;
    case State::absent:
        // Gone while running: the settings in use are written again at the next change.
        m_stamp.reset();
        return true;
    case State::usable:
        m_values = std::move(read.values);
        m_stamp = std::make_unique<UserDefaultsFile::Stamp>(*read.stamp);
        return true;
    case State::unreadable:
        events << Event{Event::Type::unreadable, {}, read.error};
        return false;
    case State::damaged:
        break;
    }
    // Damaged: read as empty it would be overwritten by the next change, losing every
    // setting in it. It is moved aside first, never replaced.
    const Result<QString> aside = UserDefaultsFile::moveAside(m_path);
    if (!aside) {
        events << Event{Event::Type::notMovedAside, {}, aside.error()};
        return false;
    }
    m_stamp.reset();
    events << Event{m_loaded ? Event::Type::movedAside : Event::Type::movedAsideAtStart,
                    *aside,
                    {}};
    return true;
}

bool UserDefaults::commit(const QString &key, const std::optional<QVariant> &value)
{
    QList<Event> events;
    std::optional<Event> failure;
    {
        QMutexLocker lock(&m_mutex);
        const UserDefaultsFile::Lock fileLock(m_path);
        const bool writable = refresh(events);
        if (!writable)
            failure = events.takeLast();
        UserDefaultsFile::Values next = m_values;
        if (value)
            next.insert(key, *value);
        else
            next.remove(key);
        const QByteArray bytes = UserDefaultsFile::serialize(next);
        if (bytes.size() > UserDefaultsFile::maxBytes) {
            // Refused whole: the file and the settings in use stay as they were.
            failure = Event{Event::Type::tooLarge, {}, {}};
        } else {
            // Kept for this session even where it cannot be written.
            m_values = std::move(next);
            if (writable) {
                const Result<UserDefaultsFile::Stamp> written = UserDefaultsFile::write(m_path,
                                                                                        bytes);
                if (written)
                    m_stamp = std::make_unique<UserDefaultsFile::Stamp>(*written);
                else
                    failure = Event{Event::Type::writeFailed, {}, written.error()};
            }
        }
        // A failure is told when it starts, not at every change after it.
        if (failure && m_failing != int(failure->type) + 1) {
            m_failing = int(failure->type) + 1;
            events << *failure;
        } else if (!failure) {
            m_failing = 0;
        }
    }
    tell(events);
    return !failure;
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
        const UserDefaultsFile::Lock fileLock(m_path);
        refresh(events);
    }
    tell(events);
}
