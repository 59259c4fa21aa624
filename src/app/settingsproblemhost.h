#pragma once

#include "platform/userdefaultshost.h"

// The window's way of telling a problem with the settings file: an alert over the main
// window, shown from the main thread whichever thread met the problem, and a line on
// standard error for whoever started the program from a terminal.
class SettingsProblemHost : public UserDefaultsHost
{
public:
    void tell(const Problem &problem) override;
};
