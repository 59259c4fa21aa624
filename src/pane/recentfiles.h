#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The recently used files of the desktop, from the freedesktop "recently-used.xbel"
// bookmark file. Any thread: it only reads files.
namespace RecentFiles {

inline constexpr int limit = 200;

// $XDG_DATA_HOME/recently-used.xbel (~/.local/share when unset).
QString defaultPath();

// Local files that still exist, newest use first (the later of the modified and visited
// times), at most `limit`. A missing or malformed file yields what could be read.
QList<QUrl> read(const QString &xbelPath, int max = limit);

} // namespace RecentFiles
