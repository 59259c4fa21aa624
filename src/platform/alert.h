#pragma once

#include <QString>
#include <QStringList>

// A modal alert asked from code that may not link Qt Widgets. Call on the main thread.
struct AlertRequest {
    enum class Style { informational, warning, critical };
    Style style = Style::warning;
    QString message;
    QString informativeText;
    QStringList buttons; // first is the default; empty means one "OK"
};

// Shows the alerts while it exists: made, it takes over from the presenter before it;
// destroyed, it hands back. The windowed start keeps the one that shows real dialogs for
// its whole run; a test makes one that answers for the user, and the next test cannot
// inherit it. Main thread.
class AlertPresenter
{
public:
    AlertPresenter();
    virtual ~AlertPresenter();
    AlertPresenter(const AlertPresenter &) = delete;
    AlertPresenter &operator=(const AlertPresenter &) = delete;

    // Shows the alert and returns the index of the button chosen.
    virtual int present(const AlertRequest &request) = 0;
};

namespace Alerts {

// Through the latest presenter alive; without one the alert goes to stderr and the first
// button is the answer.
int show(const AlertRequest &request);
int warning(const QString &message, const QString &informativeText = {});

} // namespace Alerts
