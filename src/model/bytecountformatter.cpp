/*
 * Writes counts under 1,000 whole, and scales larger ones by thousands until they fit a unit, then
 * rounds them and drops trailing decimal zeros.
 */
#include "model/bytecountformatter.h"

#include "model/l10n.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace ByteCountFormatter {

QString string(qint64 bytes)
{
    const QLocale locale(L10n::isSpanish() ? QLocale::Spanish : QLocale::English);
    if (std::llabs(bytes) < 1000)
        return QStringLiteral("%1 %2").arg(locale.toString(bytes), std::llabs(bytes) == 1
                                                                       ? QStringLiteral("byte")
                                                                       : QStringLiteral("bytes"));
    static const char *units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // The limit is 999.5 because KB shows no decimals: 999,600 bytes would round to 1,000 KB, and
    // becomes 1 MB instead. Stopping at 5 keeps unit inside the table.
    while (std::fabs(value) >= 999.5 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    QString number = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        // "2.00 GB" reads as "2 GB".
        const QChar point = locale.decimalPoint().at(0);
        // Reached only with decimals present, so the zeros of 100 KB stay.
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(1);
    }
    return QStringLiteral("%1 %2").arg(number, QLatin1String(units[unit]));
}

} // namespace ByteCountFormatter
