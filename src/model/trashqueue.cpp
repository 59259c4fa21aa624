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
    // Never destroyed: a trash still running at exit must not hold up the process.
    static SerialQueue *q = new SerialQueue(QLatin1String(queueLabel));
    return *q;
}

} // namespace

void moveToTrash(const QList<QUrl> &urls, std::function<void()> completion)
{
    queue().async([urls, completion = std::move(completion)]() mutable {
        QStringList failures;
        for (const QUrl &url : urls) {
            if (!url.isLocalFile()) {
                failures << itemError(FileOperations::lastPathComponent(url),
                                      L10n::tr(QStringLiteral("No es un archivo local"),
                                               QStringLiteral("Not a local file")));
                continue;
            }
            const Status moved = Trash::shared().moveToTrash(PathCodec::fromUrl(url));
            if (!moved)
                failures << itemError(FileOperations::lastPathComponent(url), moved.error());
        }
        Dispatch::onMain([failures, completion = std::move(completion)] {
            if (failures.isEmpty()) {
                if (completion)
                    completion();
                return;
            }
            Alerts::postWarning(L10n::tr(QStringLiteral("No se pudieron trasladar a la papelera "
                                                        "algunos elementos"),
                                         QStringLiteral("Some items could not be moved to the "
                                                        "Trash")),
                                failures.join(QLatin1Char('\n')), [completion](int) {
                                    if (completion)
                                        completion();
                                });
        });
    });
}

} // namespace TrashQueue
