/*
 * Turns a byte count into text by dividing by 1000 until the value fits a unit, then picks the
 * decimals from that unit and drops a fraction made only of zeros.
 */
#include "pane/bytecountformat.h"

#include "model/l10n.h"

#include <QLocale>

namespace ByteCountFormat {

QString file(qint64 bytes)
{
    const bool spanish = L10n::isSpanish();
    const QLocale locale(spanish ? QLocale::Spanish : QLocale::English);
    if (bytes == 0)
        return spanish ? QStringLiteral("Cero KB") : QStringLiteral("Zero KB");
    if (bytes < 1000 && bytes > -1000) {
        const QString unit = (bytes == 1 || bytes == -1) ? QStringLiteral("byte")
                                                         : QStringLiteral("bytes");
        return locale.toString(bytes) + QLatin1Char(' ') + unit;
    }
    static const char *units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // 1500000 starts as 1500.0 KB and becomes 1.5 with unit 1, giving "1.5 MB" in English. The
    // limit of 5 keeps the index inside units.
    while ((value >= 1000.0 || value <= -1000.0) && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = locale.toString(value, 'f', decimals);
    // "12,0 MB" reads as "12 MB".
    const QString zeros = QString(locale.decimalPoint()) + QString(decimals, QLatin1Char('0'));
    // "2.00" loses its fraction, but "2.50" stays whole, since only a full run of zeros after the
    // decimal point matches.
    if (decimals > 0 && number.endsWith(zeros))
        number.chop(zeros.size());
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace ByteCountFormat
