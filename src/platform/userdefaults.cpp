#include "platform/userdefaults.h"

#include "platform/pathcodec.h"
#include "platform/platformtext.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Each value is stored as {"type": ..., "value": ...} so that a read gives back the
// type that was written: QSettings's own formats turn ints into strings and empty
// lists into nothing.
QJsonValue undecodedJson(const UserDefaults::Undecoded &value);

QJsonValue encode(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<UserDefaults::Undecoded>())
        return undecodedJson(v.value<UserDefaults::Undecoded>());
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o[u"type"] = QStringLiteral("bool");
        o[u"value"] = v.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        o[u"type"] = QStringLiteral("int");
        o[u"value"] = QString::number(v.toLongLong());
        break;
    case QMetaType::Double:
        o[u"type"] = QStringLiteral("double");
        o[u"value"] = v.toDouble();
        break;
    case QMetaType::QStringList:
        o[u"type"] = QStringLiteral("stringList");
        o[u"value"] = QJsonArray::fromStringList(v.toStringList());
        break;
    case QMetaType::QByteArray:
        o[u"type"] = QStringLiteral("data");
        o[u"value"] = QString::fromLatin1(v.toByteArray().toBase64());
        break;
    default:
        o[u"type"] = QStringLiteral("string");
        o[u"value"] = v.toString();
        break;
    }
    return o;
}

// A value whose wrapper is missing or does not match its content is kept as its own JSON
// (UserDefaults::Undecoded), never read as a stand-in such as an empty string, so that
// neither a read nor the next write of the file can lose it.
QVariant decode(const QJsonValue &j)
{
    const QJsonObject o = j.toObject();
    const QString type = o[u"type"].toString();
    const QJsonValue v = o[u"value"];
    if (j.isObject() && o.size() == 2) {
        if (type == u"bool" && v.isBool())
            return v.toBool();
        if (type == u"int" && v.isString()) {
            bool ok = false;
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok)
                return n;
        }
        if (type == u"double" && v.isDouble())
            return v.toDouble();
        if (type == u"stringList" && v.isArray()) {
            QStringList list;
            bool allStrings = true;
            for (const auto &e : v.toArray()) {
                allStrings = allStrings && e.isString();
                list << e.toString();
            }
            if (allStrings)
                return list;
        }
        if (type == u"data" && v.isString()) {
            auto bytes = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
            if (bytes)
                return *bytes;
        }
        if (type == u"string" && v.isString())
            return v.toString();
    }
    // A one-element array carries any value, scalars included, through QJsonDocument.
    QByteArray json = QJsonDocument(QJsonArray{j}).toJson(QJsonDocument::Compact);
    json = json.mid(1, json.size() - 2);
    return QVariant::fromValue(UserDefaults::Undecoded{json});
}

QJsonValue undecodedJson(const UserDefaults::Undecoded &value)
{
    return QJsonDocument::fromJson('[' + value.json + ']').array().at(0);
}

bool parses(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    if (!bytes.trimmed().isEmpty() && !parses(bytes))
        return false;
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    for (auto it = root.begin(); it != root.end(); ++it)
        map.insert(it.key(), decode(it.value()));
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject root;
    for (auto it = map.begin(); it != map.end(); ++it)
        root.insert(it.key(), encode(it.value()));
    return device.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"),
                                                                      readJson, writeJson);
    return format;
}

QMutex &storeMutex()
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

struct Problems
{
    QMutex mutex;
    UserDefaults::ProblemHandler handler;
    QList<std::pair<QString, QString>> pending;
};

Problems &problems()
{
    static Problems p;
    return p;
}

void report(const QString &message, const QString &details)
{
    Problems &p = problems();
    QMutexLocker lock(&p.mutex);
    if (!p.handler) {
        p.pending.append({message, details});
        return;
    }
    const UserDefaults::ProblemHandler handler = p.handler;
    lock.unlock();
    handler(message, details);
}

// The settings file is read as the tools read their inputs: a FIFO or a device (a link to
// /dev/zero) would block the start or never end, and a file past this size is no settings
// file of ours; both count as damaged.
constexpr qint64 maxFileBytes = qint64(16) << 20;

enum class FileState { usable, damaged };

FileState inspect(const QString &path)
{
    const int fd = ::open(PathCodec::encode(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return FileState::usable; // absent, or unreadable: QSettings meets the same
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxFileBytes)
        return FileState::damaged;
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (done > maxFileBytes)
        return FileState::damaged; // grew past the bound while read
    bytes.truncate(done);
    return bytes.trimmed().isEmpty() || parses(bytes) ? FileState::usable : FileState::damaged;
}

// A file that does not parse would be read as empty and then overwritten by the next
// change, losing every setting in it: it is moved aside first, never replaced. Gives
// nothing for a usable file, else the name it was kept under (empty when it could not
// be moved). Tells no one: see UserDefaults::tellLoadProblem.
std::optional<QString> keepDamagedFileAside(const QString &path)
{
    if (inspect(path) == FileState::usable)
        return std::nullopt;
    const QByteArray from = PathCodec::encode(path);
    const QString base = path + QStringLiteral(".damaged-")
                         + QDate::currentDate().toString(Qt::ISODate);
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD,
                        PathCodec::encode(candidate).constData(), RENAME_NOREPLACE)
            == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    return QString();
}

} // namespace

void UserDefaults::setProblemHandler(ProblemHandler handler)
{
    Problems &p = problems();
    QMutexLocker lock(&p.mutex);
    p.handler = std::move(handler);
    if (!p.handler)
        return;
    const auto pending = std::exchange(p.pending, {});
    const ProblemHandler h = p.handler;
    lock.unlock();
    for (const auto &[message, details] : pending)
        h(message, details);
}

UserDefaults &UserDefaults::standard()
{
    QMutexLocker lock(&storeMutex());
    auto &store = standardStore();
    if (store)
        return *store;
    QString path = standardPathOverride();
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
               + QStringLiteral("/talvorandix/defaults.json");
    store.reset(new UserDefaults(path, LoadOnly{}));
    UserDefaults &loaded = *store;
    lock.unlock();
    loaded.tellLoadProblem();
    return loaded;
}

void UserDefaults::setStandardPath(const QString &path)
{
    QMutexLocker lock(&storeMutex());
    standardPathOverride() = path;
    standardStore().reset();
}

UserDefaults::UserDefaults(const QString &path) : UserDefaults(path, LoadOnly{})
{
    tellLoadProblem();
}

UserDefaults::UserDefaults(const QString &path, LoadOnly)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const std::optional<QString> aside = keepDamagedFileAside(path))
        m_loadProblem = LoadProblem{path, *aside};
    m_settings = std::make_unique<QSettings>(path, jsonFormat());
    m_settings->setFallbacksEnabled(false);
}

// Runs with no lock held and after the load returned, so the texts may ask for the
// interface language, which reads the settings.
void UserDefaults::tellLoadProblem()
{
    const std::optional<LoadProblem> problem = std::exchange(m_loadProblem, std::nullopt);
    if (!problem)
        return;
    const QString title = PlatformText::tr(QStringLiteral("No se pudo leer el archivo de ajustes"),
                                           QStringLiteral("The settings file could not be read"));
    if (problem->aside.isEmpty()) {
        report(title,
               PlatformText::tr(QStringLiteral("«%1» está dañado y no pudo apartarse; los "
                                               "cambios de ajustes no se guardarán."),
                                QStringLiteral("“%1” is damaged and could not be moved aside; "
                                               "changes to settings will not be saved."))
                   .arg(PathCodec::displayName(problem->name)));
        return;
    }
    const QString name = problem->name.mid(problem->name.lastIndexOf(QLatin1Char('/')) + 1);
    report(title,
           PlatformText::tr(QStringLiteral("«%1» está dañado: se guardó como «%2» y el "
                                           "programa empezó con los ajustes predeterminados."),
                            QStringLiteral("“%1” is damaged: it was kept as “%2”, and the "
                                           "program started with the default settings."))
               .arg(PathCodec::displayName(name), PathCodec::displayName(problem->aside)));
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&storeMutex());
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&storeMutex());
    return m_settings->value(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&storeMutex());
    m_settings->setValue(key, value);
    m_settings->sync();
    checkWritten(lock);
}

void UserDefaults::remove(const QString &key)
{
    QMutexLocker lock(&storeMutex());
    m_settings->remove(key);
    m_settings->sync();
    checkWritten(lock);
}

// Called with the store locked, after a sync. A failing file is reported when it starts
// failing, not at every change after.
void UserDefaults::checkWritten(QMutexLocker<QMutex> &lock)
{
    const QSettings::Status status = m_settings->status();
    if (status == QSettings::NoError) {
        m_writeFailing = false;
        return;
    }
    if (m_writeFailing)
        return;
    m_writeFailing = true;
    const QString file = PathCodec::displayName(m_settings->fileName());
    lock.unlock(); // the handler may read settings
    const QString why = status == QSettings::FormatError
                            ? PlatformText::tr(QStringLiteral("el archivo guardado no pudo leerse"),
                                               QStringLiteral("the stored file could not be read"))
                            : PlatformText::tr(QStringLiteral("el archivo no pudo escribirse"),
                                               QStringLiteral("the file could not be written"));
    report(PlatformText::tr(QStringLiteral("No se pudieron guardar los ajustes"),
                            QStringLiteral("The settings could not be saved")),
           QStringLiteral("«%1»: %2").arg(file, why));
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
    return m_settings->fileName();
}

void UserDefaults::sync()
{
    QMutexLocker lock(&storeMutex());
    m_settings->sync();
}
