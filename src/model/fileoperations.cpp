/*
 * Splits path strings, trims text and finds free names for new items. The URL overloads convert
 * through PathCodec and hand over to the string ones; uniqueDestination tries names from
 * numberedName until itemExists finds nothing there. The only system call made directly here is
 * the lstat in itemExists, so a name returned as free is not reserved.
 */
#include "model/fileoperations.h"

#include "platform/pathcodec.h"

#include <QStringList>

#include <sys/stat.h>

namespace FileOperations {

bool itemExists(const QString &path)
{
    struct stat st;
    return ::lstat(PathCodec::encode(path).constData(), &st) == 0;
}

QString lastPathComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QLatin1String("/"))
        return p;
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentPath(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    // "/a/b/" is chopped to "/a/b", slash is 2 and the result "/a"; for "/a" slash is 0, hence
    // "/".
    return slash <= 0 ? QStringLiteral("/") : p.left(slash);
}

QString lastPathComponent(const QUrl &url)
{
    return lastPathComponent(url.isLocalFile() ? PathCodec::fromUrl(url) : url.path());
}

QString trimBlanks(const QString &text)
{
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    // Bounded by begin, so text of blanks alone ends with begin == end and gives an empty string.
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString numberedName(const QString &name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension; "a." has an empty one.
    // Put together piece by piece: a name is never a format, and "%1" in it stays.
    const QString number = QLatin1Char(' ') + QString::number(n);
    // "a.tar.gz" with 2 becomes "a.tar 2.gz", while ".profile" becomes ".profile 2".
    if (dot <= 0 || dot == name.size() - 1)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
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
    return PathCodec::toUrl(
        uniqueDestination(lastPathComponent(wanted), PathCodec::fromUrl(folder)));
}

} // namespace FileOperations
