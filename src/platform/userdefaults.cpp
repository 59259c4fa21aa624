#include "platform/userdefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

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

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QJsonDocument doc = QJsonDocument::fromJson(device.readAll());
    const QJsonObject root = doc.object();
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

} // namespace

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
}

void UserDefaults::remove(const QString &key)
{
    QMutexLocker lock(&storeMutex());
    m_settings->remove(key);
    m_settings->sync();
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
