#include "model/fileoperations.h"

#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/dispatch.h"
#include "platform/result.h"
#include "platform/trash.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>

namespace FileOperations {

bool itemExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString numberedName(const QString &name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension; "a." has an empty one.
    if (dot <= 0 || dot == name.size() - 1)
        return QStringLiteral("%1 %2").arg(name).arg(n);
    return QStringLiteral("%1 %2.%3").arg(name.left(dot)).arg(n).arg(name.mid(dot + 1));
}

QString uniqueDestination(const QString &wantedName, const QString &folderPath)
{
    QString folder = folderPath;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString candidate = folder + wantedName;
    for (int n = 2; itemExists(candidate); ++n)
        candidate = folder + numberedName(wantedName, n);
    return candidate;
}

QUrl uniqueDestination(const QUrl &wanted, const QUrl &folder)
{
    QString name = wanted.toLocalFile();
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return QUrl::fromLocalFile(uniqueDestination(name, folder.toLocalFile()));
}

namespace {
SerialQueue &queue()
{
    // Never destroyed: a trash still running at exit must not hold up the process.
    static SerialQueue *q = new SerialQueue(QLatin1String(queueLabel));
    return *q;
}

QString lastComponent(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

void trash(const QList<QUrl> &urls, std::function<void()> completion)
{
    queue().async([urls, completion = std::move(completion)]() mutable {
        QStringList failures;
        for (const QUrl &url : urls) {
            if (!url.isLocalFile()) {
                failures << itemError(lastComponent(url),
                                      L10n::tr(QStringLiteral("No es un archivo local"),
                                               QStringLiteral("Not a local file")));
                continue;
            }
            const Status moved = Trash::shared().moveToTrash(url.toLocalFile());
            if (!moved)
                failures << itemError(lastComponent(url), moved.error());
        }
        Dispatch::onMain([failures, completion = std::move(completion)] {
            if (!failures.isEmpty()) {
                Alerts::warning(L10n::tr(QStringLiteral("No se pudieron trasladar a la papelera "
                                                        "algunos elementos"),
                                         QStringLiteral("Some items could not be moved to the "
                                                        "Trash")),
                                failures.join(QLatin1Char('\n')));
            }
            if (completion)
                completion();
        });
    });
}

} // namespace FileOperations
