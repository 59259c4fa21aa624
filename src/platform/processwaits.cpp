#include "platform/processwaits.h"

#include "platform/blockingthreads.h"
#include "platform/processend.h"

#include <QCoreApplication>

namespace ProcessWaits {

namespace {

struct Waits {
    // Each program the user starts waits on its own thread, however many run at once.
    BlockingThreads threads{"tx-wait", 4096};
    CancelToken quitting;
};

Waits *waits = nullptr;

// Runs as the application object is destroyed, while it still exists: a wait that is
// handing a result to the main thread does so before anything goes.
void endWaits()
{
    if (!waits)
        return;
    waits->quitting.cancel();
    waits->threads.waitForIdle(ProcessEnd::timeLeft());
    // A wait held past the deadline keeps its own copy of the token and its thread.
    delete waits;
    waits = nullptr;
}

} // namespace

int start(std::function<void(const CancelToken &)> work)
{
    if (!waits) {
        waits = new Waits;
        qAddPostRoutine(endWaits);
    }
    return waits->threads.start([work = std::move(work), token = waits->quitting] { work(token); });
}

} // namespace ProcessWaits
