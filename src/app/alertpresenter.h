#pragma once

#include "platform/alert.h"

// Shows the alerts of windowless code (Alerts::show) as modal message boxes over the
// active window, while it exists. The windowed start keeps one for its whole run; main
// thread.
class MessageBoxAlerts : public AlertPresenter
{
public:
    MessageBoxAlerts();
    int present(const AlertRequest &request) override;
};
