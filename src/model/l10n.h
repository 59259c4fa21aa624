#pragma once

#include <QString>
#include <QStringList>

// The language of every visible text, decided once per process on first read:
// "languageOverride" 1 is Spanish, 2 English; otherwise the first preferred UI
// language beginning with "es" or "en" decides; English when neither occurs.
// Readable from any thread once decided.
namespace L10n {

bool isSpanish();
// Picks the Spanish or the English text of a pair.
inline QString tr(const QString &spanish, const QString &english)
{
    return isSpanish() ? spanish : english;
}

// Under the Spanish interface, loads Qt's own Spanish texts (standard buttons, key names,
// context menus of text fields) into the application; nothing under English. Returns
// whether they were loaded. Call once, after the application object exists.
bool installQtTranslations();

// The rule itself, for tests: override value and preferred languages in order.
bool decideSpanish(qint64 languageOverride, const QStringList &preferredLanguages);
// Forgets the decision so that the next isSpanish() decides again (tests only).
void resetForTesting();

inline constexpr const char *languageOverrideKey = "languageOverride";

} // namespace L10n
