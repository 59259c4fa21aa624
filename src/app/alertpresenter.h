#pragma once

#include "platform/alert.h"

#include <QList>

class QAbstractButton;
class QMessageBox;

// Shows the alerts of windowless code (Alerts::show) as modal message boxes over the
// active window, while it exists. The windowed start keeps one for its whole run; main
// thread.
class MessageBoxAlerts : public AlertPresenter
{
    // Fills the box; the buttons in the request's order.
    static QList<QAbstractButton *> prepare(QMessageBox &box, const AlertRequest &request);

public:
    int present(const AlertRequest &request) override;
    // The box is modal to the whole application, without a loop of its own, and deletes
    // itself once closed.
    void open(const AlertRequest &request, Answer answered) override;
};
