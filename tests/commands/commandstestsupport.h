#pragma once

#include "model/l10n.h"
#include "platform/userdefaults.h"

#include <QStringList>

// Chooses the interface language for the next decisions and clears the stored commands.
inline void useLanguage(bool spanish)
{
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), spanish ? 1 : 2);
    L10n::resetForTesting();
}

inline void clearCommandSettings()
{
    for (const char *key : {"customCommands", "commandsSeedVersion", "commandsSeeded",
                            "removedSeedCommands", "customCommandsUnreadable",
                            "customCommandsUnreadable 2", "showCommandBar", "commandBarStyle"})
        UserDefaults::standard().remove(QLatin1String(key));
}
