#include "platform/alert.h"

#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QList>

#include <cstdio>
#include <deque>
#include <utility>

namespace {

// The presenters alive, oldest first; the last one shows. Touched on the main thread only.
QList<AlertPresenter *> &presenters()
{
    static QList<AlertPresenter *> list;
    return list;
}

// Posted alerts that wait for the one shown; main thread only.
struct Posted {
    AlertRequest request;
    AlertPresenter::Answer answered;
};
std::deque<Posted> &waiting()
{
    static std::deque<Posted> queue;
    return queue;
}
bool showingPosted = false;

int toStandardError(const AlertRequest &request)
{
    std::fprintf(stderr, "%s\n", qPrintable(request.message));
    if (!request.informativeText.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(request.informativeText));
    return 0;
}

void showNextPosted()
{
    if (showingPosted || waiting().empty())
        return;
    Posted next = std::move(waiting().front());
    waiting().pop_front();
    showingPosted = true;
    auto done = [answered = std::move(next.answered)](int button) {
        showingPosted = false;
        if (answered)
            answered(button);
        // The next one comes from the event loop, not from inside the box that just closed
        // or the window that took it along.
        if (QCoreApplication::instance())
            Dispatch::onMain(showNextPosted);
        else
            showNextPosted();
    };
    if (presenters().isEmpty())
        done(toStandardError(next.request));
    else
        presenters().constLast()->open(next.request, std::move(done));
}

} // namespace

AlertPresenter::AlertPresenter()
{
    Q_ASSERT(Dispatch::isMainThread());
    presenters().append(this);
}

AlertPresenter::~AlertPresenter()
{
    Q_ASSERT(Dispatch::isMainThread());
    presenters().removeOne(this);
}

namespace Alerts {

int show(const AlertRequest &request)
{
    Q_ASSERT(Dispatch::isMainThread());
    if (!presenters().isEmpty())
        return presenters().constLast()->present(request);
    return toStandardError(request);
}

int warning(const QString &message, const QString &informativeText)
{
    AlertRequest r;
    r.message = message;
    r.informativeText = informativeText;
    return show(r);
}

void post(const AlertRequest &request, AlertPresenter::Answer answered)
{
    Q_ASSERT(Dispatch::isMainThread());
    waiting().push_back({request, std::move(answered)});
    showNextPosted();
}

void postWarning(const QString &message, const QString &informativeText,
                 AlertPresenter::Answer answered)
{
    AlertRequest r;
    r.message = message;
    r.informativeText = informativeText;
    post(r, std::move(answered));
}

} // namespace Alerts
