#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The 13-row palette of command colours and the conversions to and from their stored
// form. Built once on first use; main thread.
namespace CommandColors {

struct Row {
    std::optional<QString> key; // none: automatic
    QString name; // one label for both interface languages
    std::optional<QColor> color;
};

const QList<Row> &all();

// The named system colours the bar and the palette draw with.
QColor systemColor(const QString &key); // "blue", ..., "cyan", "gray"

// None for an absent value, an unknown key or a malformed "#" value.
std::optional<QColor> color(const std::optional<QString> &stored);
// "#" and six hexadecimal digits, read the way a text scanner reads a hex number.
std::optional<QColor> colorFromHex(const QString &text);
// "#RRGGBB", each component cut toward zero (0.5 gives 7F).
QString hexString(const QColor &color);

} // namespace CommandColors
