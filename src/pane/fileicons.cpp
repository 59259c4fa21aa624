/*
 * Finds icons in the theme by MIME type, with the style's standard icons as the last resort.
 * Folders share one icon and files share one per type, both kept until the process ends. A theme
 * set after a first lookup would therefore not reach the icons already kept, which is why
 * installFallbackTheme() has to run earlier.
 */
#include "pane/fileicons.h"

#include "model/fileitem.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

namespace FileIcons {

namespace {
QIcon themed(const QMimeType &type, QStyle::StandardPixmap fallback)
{
    // From the most specific to the broadest: the type's own icon, then that of its family, then
    // the style's.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}
} // namespace

void installFallbackTheme()
{
    // Platforms without a desktop theme plugin (offscreen, some minimal setups) search no
    // system folder at all; the freedesktop ones come after any the platform gave.
    QStringList paths = QIcon::themeSearchPaths();
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString icons = dir + QStringLiteral("/icons");
        if (!paths.contains(icons) && QFileInfo::exists(icons))
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    const QString shipped = QString::fromLatin1(fallbackTheme);
    QIcon::setFallbackThemeName(shipped);
    const QString named = QIcon::themeName();
    // hicolor is the bare base theme that others fall back on, so it counts as no choice; any
    // other named theme stays in charge, with the shipped one filling its gaps.
    if (named.isEmpty() || named == QLatin1String("hicolor"))
        QIcon::setThemeName(shipped);
}

QIcon iconForPath(const QString &path, bool isDirectory)
{
    static QHash<QString, QIcon> cache;
    static QMimeDatabase db;
    if (isDirectory) {
        static const QIcon folder = [] {
            QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
            return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DirIcon) : icon;
        }();
        return folder;
    }
    // Only the name is matched, so a bare file name works as well as a path. "a.txt" and "b.txt"
    // both give text/plain and share one cache entry.
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    auto it = cache.constFind(type.name());
    if (it != cache.constEnd())
        return *it;
    const QIcon icon = themed(type, QStyle::SP_FileIcon);
    cache.insert(type.name(), icon);
    return icon;
}

QIcon icon(const FileItem &item)
{
    return iconForPath(item.name, item.isDirectory);
}

QIcon dimmed(const QIcon &icon, const QSize &size)
{
    const QPixmap source = icon.pixmap(size);
    QPixmap out(source.size());
    // Copies the scale of the source: a 32-pixel pixmap at ratio 2 is drawn as 16 units wide, and
    // without this the two sizes would disagree.
    out.setDevicePixelRatio(source.devicePixelRatio());
    // A new pixmap's content is undefined, so it is cleared before the half-opaque drawing is laid
    // over it.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(0.5);
    painter.drawPixmap(0, 0, source);
    painter.end();
    return QIcon(out);
}

} // namespace FileIcons
