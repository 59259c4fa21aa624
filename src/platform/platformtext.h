#pragma once

#include <QString>
#include <QStringList>

// The language of every visible text, decided once per process on first read:
// "languageOverride" 1 is Spanish, 2 English; otherwise the first preferred UI language
// beginning with "es" or "en" decides; English when neither occurs. Readable from any
// thread once decided. The rule's inputs (the settings, the environment) live at this
// layer, so texts made here (secret store, settings file) follow it as well as those of
// every layer above, which reach it as L10n.
namespace PlatformText {

inline constexpr const char *languageOverrideKey = "languageOverride";

bool isSpanish();
// Picks the Spanish or the English text of a pair.
inline QString tr(const QString &spanish, const QString &english)
{
    return isSpanish() ? spanish : english;
}

// The rule itself, for tests: override value and preferred languages in order.
bool decideSpanish(qint64 languageOverride, const QStringList &preferredLanguages);
// Forgets the decision so that the next isSpanish() decides again (tests only).
void resetForTesting();

} // namespace PlatformText
