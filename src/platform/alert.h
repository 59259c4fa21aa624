#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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
// inherit it. Made, used and destroyed on the main thread only: the list of presenters
// has no lock.
class AlertPresenter
{
public:
    using Answer = std::function<void(int button)>;

    AlertPresenter();
    virtual ~AlertPresenter();
    AlertPresenter(const AlertPresenter &) = delete;
    AlertPresenter &operator=(const AlertPresenter &) = delete;

    // Shows the alert and returns the index of the button chosen.
    virtual int present(const AlertRequest &request) = 0;
    // Shows the alert without waiting for it and calls answered(index) once the button is
    // chosen, or with the last button when the alert goes away unanswered. By default it
    // answers at once through present().
    virtual void open(const AlertRequest &request, Answer answered) { answered(present(request)); }
};

namespace Alerts {

// Through the latest presenter alive; without one the alert goes to stderr and the first
// button is the answer. Waits for the answer in a loop of its own: only for what the user
// just did, never from a callback that hands over a worker's result.
int show(const AlertRequest &request);
int warning(const QString &message, const QString &informativeText = {});

// Shows the alert without waiting, for callbacks that hand over results: what follows the
// alert goes in answered, which gets the button chosen. Alerts posted while one is shown
// wait for it to be answered, and come one after another in the order posted.
void post(const AlertRequest &request, AlertPresenter::Answer answered = {});
void postWarning(const QString &message, const QString &informativeText = {},
                 AlertPresenter::Answer answered = {});

} // namespace Alerts
