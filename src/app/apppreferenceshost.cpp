/*
 * Forwards each question or request from the settings window to a shared manager, the favourites
 * store or the command router, caching no answer.
 */
#include "app/apppreferenceshost.h"

#include "app/commandrouter.h"
#include "app/favoritesstore.h"
#include "app/hotkeymanager.h"

namespace {
// One name for both check and call, so they concern the same action.
const QString showCommandEditor = QStringLiteral("showCommandEditor:");
}

Status AppPreferencesHost::hotKeyStatus()
{
    return HotKeyManager::shared().lastStatus();
}

std::optional<int> AppPreferencesHost::syncFavorites()
{
    return FavoritesStore::syncWithFinder();
}

bool AppPreferencesHost::canOpenCommandEditor()
{
    return m_router.validate(showCommandEditor).enabled;
}

void AppPreferencesHost::openCommandEditor()
{
    m_router.perform(showCommandEditor);
}
