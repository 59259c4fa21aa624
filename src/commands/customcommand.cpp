/*
 * Converts the user's command list to and from JSON bytes. encodeList leaves out a color or
 * category that is not set, and decodeList reads a missing one as none, so an unset field survives
 * the round trip. Decoding checks an element before appending it and gives up at the first bad
 * one, so the caller gets the complete list or nothing.
 */
#include "commands/customcommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

bool isCanonicalUuid(const QString &text)
{
    // QUuid::fromString answers malformed text only with the null UUID, so the form is checked
    // before parsing. The pattern is static and built once, not for each element.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(text).hasMatch();
}

// An optional string field: absent and null read as none, any other non-string fails.
bool readOptional(const QJsonObject &object, const char *key, std::optional<QString> *out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        // Clears what the caller's optional held, so a null in the JSON can't leave an older value
        // behind.
        out->reset();
        return true;
    }
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

} // namespace

QByteArray CustomCommand::encodeList(const QList<CustomCommand> &commands)
{
    QJsonArray array;
    for (const CustomCommand &c : commands) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), c.id.toString(QUuid::WithoutBraces).toUpper());
        o.insert(QStringLiteral("name"), c.name);
        o.insert(QStringLiteral("script"), c.script);
        if (c.color)
            o.insert(QStringLiteral("color"), *c.color);
        if (c.category)
            o.insert(QStringLiteral("category"), *c.category);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<CustomCommand>> CustomCommand::decodeList(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error and gives nullopt, while "[]" gives an empty list: callers can
    // tell unreadable data from a list without commands.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<CustomCommand> list;
    const QJsonArray array = doc.array();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject o = element.toObject();
        const QJsonValue id = o.value(QLatin1String("id"));
        const QJsonValue name = o.value(QLatin1String("name"));
        const QJsonValue script = o.value(QLatin1String("script"));
        if (!id.isString() || !name.isString() || !script.isString()
            || !isCanonicalUuid(id.toString()))
            return std::nullopt;
        CustomCommand c;
        c.id = QUuid::fromString(id.toString());
        c.name = name.toString();
        c.script = script.toString();
        if (!readOptional(o, "color", &c.color) || !readOptional(o, "category", &c.category))
            return std::nullopt;
        list.append(c);
    }
    return list;
}
