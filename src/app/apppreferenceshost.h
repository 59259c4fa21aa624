#pragma once

#include "commands/preferenceshost.h"

class CommandRouter;

// The settings window of the application: the hot key's state from its manager, the
// bookmark import of the favourites, and the command editor reached the way its menu item
// reaches it. The router must outlive the host.
class AppPreferencesHost : public PreferencesHost
{
public:
    explicit AppPreferencesHost(const CommandRouter &router) : m_router(router) {}

    Status hotKeyStatus() override;
    bool canSyncFavorites() override { return true; }
    std::optional<int> syncFavorites() override;
    bool canOpenCommandEditor() override;
    void openCommandEditor() override;

private:
    const CommandRouter &m_router;
};
