#pragma once

#include <QIcon>

struct FileItem;

// Icons of listed items from the icon theme by MIME type (guessed from the name, so no
// file is opened), cached per type. Main thread.
namespace FileIcons {
// The freedesktop theme the program ships with (a package dependency).
inline constexpr char fallbackTheme[] = "Adwaita";
// Makes file-type icons show where the desktop names no icon theme (a plain window
// manager): the shipped theme becomes the theme then, and the fallback always. Call once
// after the application object exists, before any icon is looked up.
void installFallbackTheme();
QIcon icon(const FileItem &item);
QIcon iconForPath(const QString &path, bool isDirectory);
// The icon drawn at half opacity, as cut items show it.
QIcon dimmed(const QIcon &icon, const QSize &size);
} // namespace FileIcons
