/*
 * Builds the sentence that tells the user which signal ended a run.
 */
#include "commands/runmessages.h"

#include "model/l10n.h"

#include <cstring>

namespace RunMessages {

QString signalSentence(int signal)
{
    // Returns the name without its prefix, "KILL" for 9, or null for an unknown number, which then
    // appears alone.
    const char *abbreviation = ::sigabbrev_np(signal);
    const QString name = abbreviation ? QStringLiteral(" (SIG") + QLatin1String(abbreviation)
                                            + QLatin1Char(')')
                                      : QString();
    return L10n::tr(QStringLiteral("Terminó por la señal "), QStringLiteral("Ended by signal "))
           + QString::number(signal) + name + QLatin1Char('.');
}

} // namespace RunMessages
