/*
 * Holds the colour table and translates between a stored colour text and a QColor. A stored text
 * is either a palette key, looked up in all(), or a "#" value, parsed by colorFromHex(); color()
 * picks between the two by the first character. hexString() writes the form that colorFromHex()
 * reads back.
 */
#include "commands/commandcolors.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <cmath>

namespace CommandColors {

// An unknown key gives an invalid QColor, the default value of the hash lookup.
QColor systemColor(const QString &key)
{
    static const QHash<QString, QColor> colors{
        {QStringLiteral("blue"), QColor(0, 122, 255)},
        {QStringLiteral("green"), QColor(40, 205, 65)},
        {QStringLiteral("orange"), QColor(255, 149, 0)},
        {QStringLiteral("red"), QColor(255, 59, 48)},
        {QStringLiteral("purple"), QColor(175, 82, 222)},
        {QStringLiteral("yellow"), QColor(255, 204, 0)},
        {QStringLiteral("teal"), QColor(89, 173, 196)},
        {QStringLiteral("pink"), QColor(255, 45, 85)},
        {QStringLiteral("indigo"), QColor(88, 86, 214)},
        {QStringLiteral("brown"), QColor(162, 132, 94)},
        {QStringLiteral("mint"), QColor(0, 199, 190)},
        {QStringLiteral("cyan"), QColor(85, 190, 240)},
        {QStringLiteral("gray"), QColor(142, 142, 147)},
    };
    return colors.value(key);
}

// The row order matters to callers: the editor's pop-up uses the same indices. Row 0 has neither
// key nor colour and stands for the automatic choice. "gray" has no row, so systemColor() knows it
// but color() does not.
const QList<Row> &all()
{
    static const QList<Row> rows = [] {
        QList<Row> r{{std::nullopt, QStringLiteral("—"), std::nullopt}};
        // The labels are the same under both interface languages.
        const struct {
            const char *key;
            const char *name;
        } named[] = {
            {"blue", "Azul"},     {"green", "Verde"},     {"orange", "Naranja"}, {"red", "Rojo"},
            {"purple", "Morado"}, {"yellow", "Amarillo"}, {"teal", "Turquesa"},  {"pink", "Rosa"},
            {"indigo", "Índigo"}, {"brown", "Marrón"},    {"mint", "Menta"},     {"cyan", "Cian"},
        };
        for (const auto &n : named) {
            // The keys are plain ASCII, but the names hold accented letters and must be decoded as
            // UTF-8.
            const QString key = QString::fromLatin1(n.key);
            r.append({key, QString::fromUtf8(n.name), systemColor(key)});
        }
        return r;
    }();
    return rows;
}

std::optional<QColor> color(const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    if (stored->startsWith(QLatin1Char('#')))
        return colorFromHex(*stored);
    for (const Row &row : all()) {
        if (row.key && *row.key == *stored)
            return row.color;
    }
    return std::nullopt;
}

namespace {
// Counts user-perceived characters, so a letter with a combining accent counts once. An empty text
// gives 0.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}
} // namespace

// Demands six characters after the first, then reads as many hex digits as it can. "#FF8000" gives
// 255, 128, 0. "#12zzzz" also passes the length test and stops at the first z with the value 0x12,
// which is the colour 0, 0, 18.
std::optional<QColor> colorFromHex(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // The first character goes whatever it is, counted as one user-perceived character.
    QTextBoundaryFinder first(QTextBoundaryFinder::Grapheme, text);
    const qsizetype cut = first.toNextBoundary();
    const QString rest = text.mid(cut);
    if (graphemeCount(rest) != 6)
        return std::nullopt;
    qsizetype i = 0;
    while (i < rest.size() && rest.at(i).isSpace())
        ++i;
    // An "0x" prefix is skipped but has already counted towards the six characters: "#0x12FF"
    // leaves four digits and gives 0, 18, 255.
    if (i + 1 < rest.size() && rest.at(i) == QLatin1Char('0')
        && (rest.at(i + 1) == QLatin1Char('x') || rest.at(i + 1) == QLatin1Char('X')))
        i += 2;
    quint64 value = 0;
    int digits = 0;
    for (; i < rest.size(); ++i) {
        const int d = QChar(rest.at(i)).isDigit() && rest.at(i).unicode() < 128
                          ? rest.at(i).unicode() - '0'
                      : (rest.at(i).unicode() >= 'a' && rest.at(i).unicode() <= 'f')
                          ? rest.at(i).unicode() - 'a' + 10
                      : (rest.at(i).unicode() >= 'A' && rest.at(i).unicode() <= 'F')
                          ? rest.at(i).unicode() - 'A' + 10
                          : -1;
        if (d < 0)
            break;
        value = (value << 4) | quint64(d);
        ++digits;
    }
    // Without a single digit, as in "#zzzzzz", there is no colour; black needs at least one zero.
    if (digits == 0)
        return std::nullopt;
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QString hexString(const QColor &color)
{
    // A colour held in another model, such as HSV, is converted first because the components below
    // are RGB. Alpha is not written.
    const QColor rgb = color.toRgb().isValid() ? color.toRgb() : color;
    // From the 16-bit components, so that an 8-bit colour comes back exactly.
    auto component = [](quint16 v) {
        // An 8-bit 128 is held as 32896, and 32896 * 255 / 65535 is 128 again. The tiny addend
        // keeps a quotient that lands just under a whole number from being cut to the one below. A
        // half, held as 32768, gives 127.5 and is cut to 127.
        return qBound(0, int(std::trunc(double(v) * 255.0 / 65535.0 + 1e-9)), 255);
    };
    const QRgba64 c = rgb.rgba64();
    return QString::asprintf("#%02X%02X%02X", component(c.red()), component(c.green()),
                             component(c.blue()));
}

} // namespace CommandColors
