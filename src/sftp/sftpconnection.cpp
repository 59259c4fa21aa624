/*
 * Turns the list of saved connections into a compact JSON array and back, and keeps it as one
 * value in the user defaults. Reading passes the stored bytes to decode(), which has decodeOne()
 * check each element; writing passes the list through encode() and replaces the whole value. The
 * two directions must agree on field names and types, because one element that decodeOne() refuses
 * makes the whole list unreadable.
 */
#include "sftp/sftpconnection.h"

#include "platform/userdefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

QString SFTPConnection::keychainAccount() const
{
    // Connections that differ only in port share this account, and editing user or host changes
    // it.
    return user + QLatin1Char('@') + host;
}

namespace SFTPConnectionStore {

namespace {

std::optional<SFTPConnection> decodeOne(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue name = o.value(QLatin1String("name"));
    const QJsonValue host = o.value(QLatin1String("host"));
    const QJsonValue port = o.value(QLatin1String("port"));
    const QJsonValue user = o.value(QLatin1String("user"));
    const QJsonValue usesKey = o.value(QLatin1String("usesKey"));
    const QJsonValue keyPath = o.value(QLatin1String("keyPath"));
    // A missing field reads as undefined and fails its type test here; only keyPath may be absent
    // or null.
    if (!id.isString() || !name.isString() || !host.isString() || !port.isDouble()
        || !user.isString() || !usesKey.isBool())
        return std::nullopt;
    if (!keyPath.isUndefined() && !keyPath.isNull() && !keyPath.isString())
        return std::nullopt;
    // A port must be a whole number inside the range a double carries exactly.
    const double p = port.toDouble();
    if (!std::isfinite(p) || std::trunc(p) != p || std::fabs(p) > 9007199254740992.0)
        return std::nullopt;
    const QString idText = id.toString();
    const QUuid uuid = QUuid::fromString(idText);
    // 32 hex digits and 4 hyphens make 36 characters, so the 38-character form in braces is
    // refused though QUuid parses it.
    if (idText.size() != 36 || uuid.isNull())
        return std::nullopt;
    SFTPConnection c;
    c.id = uuid;
    c.name = name.toString();
    c.host = host.toString();
    // The cast is exact after the checks above: 22.5 was refused, while -1 or 70000 passes, as no
    // TCP port range is applied.
    c.port = static_cast<qint64>(p);
    c.user = user.toString();
    c.usesKey = usesKey.toBool();
    if (keyPath.isString())
        c.keyPath = keyPath.toString();
    return c;
}

} // namespace

std::optional<QList<SFTPConnection>> decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SFTPConnection> list;
    for (const QJsonValue &value : document.array()) {
        std::optional<SFTPConnection> c = decodeOne(value);
        // Skipping the bad element instead would drop it for good at the next save.
        if (!c)
            return std::nullopt;
        list.append(*c);
    }
    return list;
}

QByteArray encode(const QList<SFTPConnection> &connections)
{
    QJsonArray array;
    for (const SFTPConnection &c : connections) {
        QJsonObject o;
        o.insert(QLatin1String("id"), c.id.toString(QUuid::WithoutBraces).toUpper());
        o.insert(QLatin1String("name"), c.name);
        o.insert(QLatin1String("host"), c.host);
        o.insert(QLatin1String("port"), static_cast<double>(c.port));
        o.insert(QLatin1String("user"), c.user);
        o.insert(QLatin1String("usesKey"), c.usesKey);
        // An unset path leaves the key out, while an empty one is written and reads back as set.
        if (c.keyPath)
            o.insert(QLatin1String("keyPath"), *c.keyPath);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<SFTPConnection> connections()
{
    const std::optional<QByteArray> data = UserDefaults::standard().dataValue(
        QLatin1String(defaultsKey));
    if (!data)
        return {};
    return decode(*data).value_or(QList<SFTPConnection>{});
}

void setConnections(const QList<SFTPConnection> &connections)
{
    UserDefaults::standard().setValue(QLatin1String(defaultsKey), encode(connections));
}

} // namespace SFTPConnectionStore
