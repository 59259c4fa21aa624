/*
 * Trashes items on a serial queue and reports the outcome on the main thread. The job gathers one
 * line of text per failure and carries them by value to finished(), which shows them in a single
 * alert. When the queue cannot take the job, the same list is built on the calling thread and goes
 * through finished() as well.
 */
#include "model/trashqueue.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "platform/result.h"
#include "platform/trash.h"

#include <QStringList>

namespace TrashQueue {

namespace {
SerialQueue &queue()
{
    // Never destroyed: the end of the process waits for a trash under way only until its
    // deadline.
    static SerialQueue *q = new SerialQueue(QLatin1String(queueLabel));
    return *q;
}

// Main thread: tells what could not go, then completes.
void finished(const QStringList &failures, const std::function<void()> &completion)
{
    if (failures.isEmpty()) {
        if (completion)
            completion();
        return;
    }
    // The completion is handed to the alert's callback rather than run here, so with failures it
    // waits for the alert to call back.
    Alerts::postWarning(L10n::tr(QStringLiteral("No se pudieron trasladar a la papelera "
                                                "algunos elementos"),
                                 QStringLiteral("Some items could not be moved to the Trash")),
                        failures.join(QLatin1Char('\n')), [completion](int) {
                            if (completion)
                                completion();
                        });
}

} // namespace

void moveToTrash(const QList<QUrl> &urls, std::function<void()> completion)
{
    // The job owns copies of the list and the completion, because it may run after the caller's
    // own are gone.
    const int error = queue().async([urls, completion] {
        QStringList failures;
        for (const QUrl &url : urls) {
            if (!url.isLocalFile()) {
                failures << itemError(FileOperations::lastPathComponent(url),
                                      L10n::tr(QStringLiteral("No es un archivo local"),
                                               QStringLiteral("Not a local file")));
                // One item that cannot go does not stop the ones after it.
                continue;
            }
            const Status moved = Trash::shared().moveToTrash(PathCodec::fromUrl(url));
            if (!moved)
                failures << itemError(FileOperations::lastPathComponent(url), moved.error());
        }
        Dispatch::onMain([failures, completion] { finished(failures, completion); });
    });
    if (!error)
        return;
    // No thread could be made: nothing moved.
    QStringList failures;
    for (const QUrl &url : urls)
        failures << itemError(FileOperations::lastPathComponent(url), errnoDescription(error));
    // Called directly, without a hop, so callers must be on the main thread; with an empty list
    // the completion then runs before this function returns.
    finished(failures, completion);
}

} // namespace TrashQueue
