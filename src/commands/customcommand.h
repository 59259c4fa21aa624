#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One user shell command as the command bar shows it and the runner runs it. A plain value.
struct CustomCommand {
    QUuid id = QUuid::createUuid();
    QString name;
    QString script;
    std::optional<QString> color; // palette key or "#RRGGBB"; none: the bar chooses
    std::optional<QString> category; // command-bar section; none: the bar places it

    // The stored form: a compact JSON array, one object per command, list order kept.
    static QByteArray encodeList(const QList<CustomCommand> &commands);
    // All or nothing: one element that lacks a required key, has a value of the wrong
    // type or an "id" that is not a UUID makes the whole list unreadable.
    static std::optional<QList<CustomCommand>> decodeList(const QByteArray &json);
};
