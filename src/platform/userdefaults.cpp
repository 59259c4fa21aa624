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
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Each value is stored as {"type": ..., "value": ...} so that a read gives back the
// type that was written: QSettings's own formats turn ints into strings and empty
// lists into nothing.
QJsonValue encode(const QVariant &v)
{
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

QVariant decode(const QJsonValue &j)
{
    const QJsonObject o = j.toObject();
    const QString type = o[u"type"].toString();
    const QJsonValue v = o[u"value"];
    if (type == u"bool")
        return v.toBool();
    if (type == u"int")
        return v.toString().toLongLong();
    if (type == u"double")
        return v.toDouble();
    if (type == u"stringList") {
        QStringList list;
        for (const auto &e : v.toArray())
            list << e.toString();
        return list;
    }
    if (type == u"data")
        return QByteArray::fromBase64(v.toString().toLatin1());
    return v.toString();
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
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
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

// A file that does not parse would be read as empty and then overwritten by the next
// change, losing every setting in it: it is moved aside first, never replaced.
void keepDamagedFileAside(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty() || parses(bytes))
        return;
    const QByteArray from = PathCodec::encode(path);
    const QString base = path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QString aside;
    for (int n = 1; n < 1000 && aside.isEmpty(); ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, PathCodec::encode(candidate).constData(),
                        RENAME_NOREPLACE) == 0)
            aside = candidate;
        else if (errno != EEXIST)
            break;
    }
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (aside.isEmpty()) {
        report(PlatformText::tr(QStringLiteral("No se pudo leer el archivo de ajustes"),
                                QStringLiteral("The settings file could not be read")),
               PlatformText::tr(QStringLiteral("«%1» está dañado y no pudo apartarse; los cambios "
                                               "de ajustes no se guardarán."),
                                QStringLiteral("“%1” is damaged and could not be moved aside; "
                                               "changes to settings will not be saved."))
                   .arg(PathCodec::displayName(path)));
        return;
    }
    report(PlatformText::tr(QStringLiteral("No se pudo leer el archivo de ajustes"),
                            QStringLiteral("The settings file could not be read")),
           PlatformText::tr(QStringLiteral("«%1» está dañado: se guardó como «%2» y el programa "
                                           "empezó con los ajustes predeterminados."),
                            QStringLiteral("“%1” is damaged: it was kept as “%2”, and the program "
                                           "started with the default settings."))
               .arg(name, PathCodec::displayName(aside)));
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
    if (!store) {
        QString path = standardPathOverride();
        if (path.isEmpty())
            path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                   + QStringLiteral("/talvorandix/defaults.json");
        store = std::make_unique<UserDefaults>(path);
    }
    return *store;
}

void UserDefaults::setStandardPath(const QString &path)
{
    QMutexLocker lock(&storeMutex());
    standardPathOverride() = path;
    standardStore().reset();
}

UserDefaults::UserDefaults(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    keepDamagedFileAside(path);
    m_settings = std::make_unique<QSettings>(path, jsonFormat());
    m_settings->setFallbacksEnabled(false);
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
    lock.unlock();   // the handler may read settings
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
