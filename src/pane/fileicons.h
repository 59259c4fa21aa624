#pragma once

#include <QIcon>

struct FileItem;

// Icons of listed items from the icon theme by MIME type (guessed from the name, so no
// file is opened), cached per type. Main thread.
namespace FileIcons {
QIcon icon(const FileItem &item);
QIcon iconForPath(const QString &path, bool isDirectory);
// The icon drawn at half opacity, as cut items show it.
QIcon dimmed(const QIcon &icon, const QSize &size);
}
