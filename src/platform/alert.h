#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A modal alert asked from code that may not link Qt Widgets. The application installs
// the presenter that shows a real dialog; without one the alert goes to stderr and the
// first button is the answer. Call on the main thread.
struct AlertRequest
{
    enum class Style { informational, warning, critical };
    Style style = Style::warning;
    QString message;
    QString informativeText;
    QStringList buttons; // first is the default; empty means one "OK"
};

namespace Alerts {

using Presenter = std::function<int(const AlertRequest &)>; // returns the button index

void setPresenter(Presenter presenter);
int show(const AlertRequest &request);
int warning(const QString &message, const QString &informativeText = {});

} // namespace Alerts
