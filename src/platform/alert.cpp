#include "platform/alert.h"

#include <QList>

#include <cstdio>

namespace {
// The presenters alive, oldest first; the last one shows.
QList<AlertPresenter *> &presenters()
{
    static QList<AlertPresenter *> list;
    return list;
}
} // namespace

AlertPresenter::AlertPresenter()
{
    presenters().append(this);
}

AlertPresenter::~AlertPresenter()
{
    presenters().removeOne(this);
}

namespace Alerts {

int show(const AlertRequest &request)
{
    if (!presenters().isEmpty())
        return presenters().constLast()->present(request);
    std::fprintf(stderr, "%s\n", qPrintable(request.message));
    if (!request.informativeText.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(request.informativeText));
    return 0;
}

int warning(const QString &message, const QString &informativeText)
{
    AlertRequest r;
    r.message = message;
    r.informativeText = informativeText;
    return show(r);
}

} // namespace Alerts
