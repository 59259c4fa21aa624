#include "model/fileoperations.h"

#include <QFile>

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

} // namespace FileOperations
