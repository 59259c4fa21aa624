#include "platform/processwaits.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace ProcessWaits {

namespace {

struct Waits {
    QThreadPool pool;
    CancelToken quitting;
};

Waits *waits = nullptr;

// Runs as the application object is destroyed, while it still exists: a wait that is
// handing a result to the main thread finishes doing so before anything goes.
void endWaits()
{
    if (!waits)
        return;
    waits->quitting.cancel();
    waits->pool.waitForDone();
    delete waits;
    waits = nullptr;
}

} // namespace

void start(std::function<void(const CancelToken &)> work)
{
    if (!waits) {
        waits = new Waits;
        // Each program the user starts waits on its own thread, however many run at once.
        waits->pool.setMaxThreadCount(4096);
        waits->pool.setObjectName(QStringLiteral("ProcessWaits"));
        qAddPostRoutine(endWaits);
    }
    waits->pool.start([work = std::move(work), token = waits->quitting] { work(token); });
}

} // namespace ProcessWaits
