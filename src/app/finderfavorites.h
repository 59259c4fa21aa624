#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The system file browser's favourites: on Linux the GTK bookmarks file, one URI per line
// with an optional label. Read only, never written. Main thread.
namespace FinderFavorites {

// The first candidate file that exists: $XDG_CONFIG_HOME/gtk-3.0/bookmarks, then
// ~/.gtk-bookmarks. Nothing when neither exists.
std::optional<QUrl> fileURL();
// A bookmarks file is a few kilobytes; a larger one is refused unread.
inline constexpr qint64 maxFileSize = 1024 * 1024;

// The local folders listed there that exist, in the file's order, each once; empty when
// no candidate can be read. A file over maxFileSize gives nothing and, in problem, why.
QList<QUrl> read(QString *problem = nullptr);
// The same rule applied to one file's content (tests, and read()).
QList<QUrl> parse(const QByteArray &content);

} // namespace FinderFavorites
