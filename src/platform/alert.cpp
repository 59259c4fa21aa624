#include "platform/alert.h"

#include <cstdio>

namespace {
Alerts::Presenter &presenter()
{
    static Alerts::Presenter p;
    return p;
}
} // namespace

namespace Alerts {

void setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

int show(const AlertRequest &request)
{
    if (presenter())
        return presenter()(request);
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
