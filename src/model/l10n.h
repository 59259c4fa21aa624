#pragma once

#include "platform/platformtext.h"

#include <QString>
#include <QStringList>

// The language of every visible text (the rule is PlatformText's, see there).
namespace L10n {

inline bool isSpanish()
{
    return PlatformText::isSpanish();
}
// Picks the Spanish or the English text of a pair.
inline QString tr(const QString &spanish, const QString &english)
{
    return PlatformText::tr(spanish, english);
}

// Under the Spanish interface, loads Qt's own Spanish texts (standard buttons, key names,
// context menus of text fields) into the application; nothing under English. Returns
// whether they were loaded. Call once, after the application object exists.
bool installQtTranslations();

// The rule itself, for tests: override value and preferred languages in order.
inline bool decideSpanish(qint64 languageOverride, const QStringList &preferredLanguages)
{
    return PlatformText::decideSpanish(languageOverride, preferredLanguages);
}
// Forgets the decision so that the next isSpanish() decides again (tests only).
inline void resetForTesting()
{
    PlatformText::resetForTesting();
}

inline constexpr const char *languageOverrideKey = PlatformText::languageOverrideKey;

} // namespace L10n
