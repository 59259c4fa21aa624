#include "pane/fileicons.h"

#include "model/fileitem.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

namespace FileIcons {

namespace {
QIcon themed(const QMimeType &type, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}
} // namespace

QIcon iconForPath(const QString &path, bool isDirectory)
{
    static QHash<QString, QIcon> cache;
    static QMimeDatabase db;
    if (isDirectory) {
        static const QIcon folder = [] {
            QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
            return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DirIcon)
                                 : icon;
        }();
        return folder;
    }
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
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(0.5);
    painter.drawPixmap(0, 0, source);
    painter.end();
    return QIcon(out);
}

} // namespace FileIcons
