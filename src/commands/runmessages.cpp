#include "commands/runmessages.h"

#include "model/l10n.h"

#include <cstring>

namespace RunMessages {

QString signalSentence(int signal)
{
    const char *abbreviation = ::sigabbrev_np(signal);
    const QString name = abbreviation ? QStringLiteral(" (SIG") + QLatin1String(abbreviation)
                                            + QLatin1Char(')')
                                      : QString();
    return L10n::tr(QStringLiteral("Terminó por la señal "), QStringLiteral("Ended by signal "))
           + QString::number(signal) + name + QLatin1Char('.');
}

QString finished(const QString &name, const QString &script)
{
    // The same plain test as the script's marker words: its clipboard helper is named.
    if (script.contains(QLatin1String("pbcopy")))
        return L10n::tr(QStringLiteral("«%1» terminó; el resultado está en el portapapeles."),
                        QStringLiteral("“%1” finished; the result is on the clipboard."))
            .arg(name);
    return L10n::tr(QStringLiteral("«%1» terminó."), QStringLiteral("“%1” finished.")).arg(name);
}

QString stopped(const QString &name)
{
    return L10n::tr(QStringLiteral("«%1» se detuvo."), QStringLiteral("“%1” was stopped."))
        .arg(name);
}

} // namespace RunMessages
