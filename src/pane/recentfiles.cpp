/*
 * Turns the desktop's bookmark XML into a list of file URLs ordered by last use. Reading runs in
 * three steps: every usable bookmark is collected with one timestamp, the whole list is sorted,
 * and only then are existence and duplicates checked. The functions share no state, and an
 * unreadable file gives an empty list.
 */
#include "pane/recentfiles.h"

#include "model/fileoperations.h"
#include "platform/pathcodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>

namespace RecentFiles {

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/recently-used.xbel");
}

QList<QUrl> read(const QString &xbelPath, int max)
{
    struct Entry {
        QUrl url;
        QDateTime used;
    };
    QList<Entry> entries;
    QFile file(xbelPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    // A parse error also makes atEnd() true, so the bookmarks gathered before it are kept.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement
            || xml.name() != QLatin1String("bookmark"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const QUrl url(attributes.value(QLatin1String("href")).toString(), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QDateTime modified = QDateTime::fromString(
            attributes.value(QLatin1String("modified")).toString(), Qt::ISODateWithMs);
        const QDateTime visited = QDateTime::fromString(
            attributes.value(QLatin1String("visited")).toString(), Qt::ISODateWithMs);
        QDateTime used = modified;
        // Modified 10:00 and visited 12:00 gives 12:00; without a valid modified time, visited is
        // taken even if invalid, and then "added" is tried.
        if (!used.isValid() || (visited.isValid() && visited > used))
            used = visited;
        if (!used.isValid())
            used = QDateTime::fromString(attributes.value(QLatin1String("added")).toString(),
                                         Qt::ISODateWithMs);
        // Made again from its bytes, so that it compares equal to the item as listed.
        const QString path = PathCodec::fromUrl(url);
        if (!path.isEmpty())
            entries.append({PathCodec::toUrl(path), used});
    }
    // Newest first; undated entries last, in file order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.used.isValid() != b.used.isValid())
            return a.used.isValid();
        return a.used > b.used;
    });
    QList<QUrl> result;
    for (const Entry &entry : std::as_const(entries)) {
        // Sorting came first, so the disk is checked only until max files are found; missing ones
        // don't count.
        if (result.size() >= max)
            break;
        // Of two bookmarks for one file, the first met is the newer, so the later one is dropped.
        if (!FileOperations::itemExists(PathCodec::fromUrl(entry.url))
            || result.contains(entry.url))
            continue;
        result.append(entry.url);
    }
    return result;
}

} // namespace RecentFiles
