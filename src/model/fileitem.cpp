/*
 * Builds file records in two ways: from a URL or path, with a full lookup, or from an entry name
 * relative to an open folder's descriptor. Both describe a link by its target where that can be
 * read, and by the link itself otherwise. A record keeps either the given URL or the shared folder
 * text, and url() and path() derive their answers from whichever is set. Dates stay integers until
 * dateModified() converts them.
 */
#include "model/fileitem.h"

#include "model/fileoperations.h"
#include "platform/filelabels.h"
#include "platform/pathcodec.h"

#include <QTimeZone>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Local time through the system zone's own rules: a plain local-time QDateTime asks the
// C library, which looks at /etc/localtime again for every date, one extra system call
// per date. The zone is read again now and then, so a change of zone is seen.
QDateTime localDate(qint64 msecs)
{
    thread_local QTimeZone zone;
    thread_local qint64 zoneReadAt = 0;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Rereads on first use, after more than 60 seconds, or when the clock was set back, which
    // would otherwise keep the old zone until time caught up. Read at 1000, the zone is kept at
    // 1060 and read again at 1061.
    if (zoneReadAt == 0 || now - zoneReadAt > 60 || now < zoneReadAt) {
        zone = QTimeZone::systemTimeZone();
        zoneReadAt = now;
    }
    if (!zone.isValid())
        return QDateTime::fromMSecsSinceEpoch(msecs);
    return QDateTime::fromMSecsSinceEpoch(msecs, zone);
}

qint64 msecsOf(const struct timespec &ts)
{
    // Also holds before the epoch, as tv_nsec counts forward: -1 s and 500000000 ns give -1000 +
    // 500 = -500.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

std::optional<FileItem> FileItem::fromURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = PathCodec::fromUrl(url);
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = PathCodec::encode(path);
    struct stat lst;
    if (::lstat(native.constData(), &lst) != 0)
        return std::nullopt;
    struct stat st = lst;
    const bool isLink = S_ISLNK(lst.st_mode);
    if (isLink && ::stat(native.constData(), &st) != 0)
        st = lst; // dangling: describe the link itself

    FileItem item;
    item.m_url = url;
    item.name = FileOperations::lastPathComponent(path);
    item.setDisplayName(PathCodec::displayName(item.name));
    item.isSymlink = isLink;
    item.isDirectory = S_ISDIR(st.st_mode);
    item.isHidden = item.name.startsWith(QLatin1Char('.'));
    if (!item.isDirectory)
        item.size = qint64(st.st_size);
    item.m_modifiedMSecs = msecsOf(st.st_mtim);
    item.labelNumber = FileLabels::labelNumber(path);
    return item;
}

std::optional<FileItem> FileItem::fromEntry(int folderFD, const QString &folderPath,
                                            const QByteArray &nativeFolder, const char *name,
                                            bool readLabel)
{
    struct stat st;
    if (::fstatat(folderFD, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    FileItem item;
    item.isSymlink = S_ISLNK(st.st_mode);
    if (item.isSymlink) {
        struct stat target;
        // Flags of 0 follow the link. A separate buffer leaves st holding the link's own data when
        // the target cannot be read.
        if (::fstatat(folderFD, name, &target, 0) == 0)
            st = target;
    }
    item.name = PathCodec::decode(name, qsizetype(std::strlen(name)));
    // Otherwise m_displayName stays null and displayName() returns name, which spares a second
    // string per record.
    if (PathCodec::hasEscapes(item.name))
        item.m_displayName = PathCodec::displayName(item.name);
    item.m_folder = folderPath;
    item.isDirectory = S_ISDIR(st.st_mode);
    item.isHidden = name[0] == '.';
    if (!item.isDirectory)
        item.size = qint64(st.st_size);
    item.m_modifiedMSecs = msecsOf(st.st_mtim);
    if (readLabel)
        item.labelNumber = FileLabels::labelNumberAt(folderFD, nativeFolder, name);
    return item;
}

std::optional<FileItem> FileItem::fromPath(const QString &path)
{
    return fromURL(PathCodec::toUrl(path));
}

QUrl FileItem::url() const
{
    // The folder text ends with a slash, so plain joining works: "/home/a/" and "b.txt" give
    // "/home/a/b.txt".
    if (!m_url.isEmpty() || m_folder.isEmpty())
        return m_url;
    return PathCodec::toUrl(m_folder + name);
}

void FileItem::setUrl(const QUrl &url)
{
    m_url = url;
    // Without this, an empty URL would make url() and path() fall back to the old folder.
    m_folder.clear();
}

QString FileItem::path() const
{
    if (!m_url.isEmpty() || m_folder.isEmpty())
        return PathCodec::fromUrl(m_url);
    return m_folder + name;
}

void FileItem::setDisplayName(const QString &text)
{
    // Compares with name as it is now, so name must be set first, as fromURL does.
    m_displayName = text == name ? QString() : text;
}

std::optional<QDateTime> FileItem::dateModified() const
{
    if (m_modifiedMSecs == LLONG_MIN)
        return std::nullopt;
    return localDate(m_modifiedMSecs);
}

QColor FileItem::colorForLabel(int number)
{
    switch (number) {
    case 1:
        return QColor(0x8e, 0x8e, 0x93); // gray
    case 2:
        return QColor(0x34, 0xc7, 0x59); // green
    case 3:
        return QColor(0xaf, 0x52, 0xde); // purple
    case 4:
        return QColor(0x00, 0x7a, 0xff); // blue
    case 5:
        return QColor(0xff, 0xcc, 0x00); // yellow
    case 6:
        return QColor(0xff, 0x3b, 0x30); // red
    case 7:
        return QColor(0xff, 0x95, 0x00); // orange
    default:
        return QColor();
    }
}
