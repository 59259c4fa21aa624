#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Free names for new items, path pieces, and the kind of a transfer.
namespace FileOperations {

enum class Kind { copy = 0, move = 1 };

// The first name in folder at which nothing exists (a dangling symlink counts as
// taken): the wanted name, else "base n.ext" for n = 2, 3, ... Creates nothing, so a
// caller that creates under the name must do so without replacing (O_EXCL, mkdir,
// RENAME_NOREPLACE) and ask again on EEXIST. Any thread.
QUrl uniqueDestination(const QUrl &wanted, const QUrl &folder);
QString uniqueDestination(const QString &wantedName, const QString &folderPath);

// The candidate name for n (n >= 2): "base n.ext".
QString numberedName(const QString &name, int n);

// True when anything, even a dangling symlink, is at path.
bool itemExists(const QString &path);

// The last component of a path, trailing slashes ignored; "/" for the root.
QString lastPathComponent(const QString &path);
QString lastPathComponent(const QUrl &url);

// The folder holding path, trailing slashes ignored; "/" for the root and its children.
// A string operation: raw bytes in the path are kept.
QString parentPath(const QString &path);

// text without blanks and tabs at both ends (line breaks stay).
QString trimBlanks(const QString &text);

} // namespace FileOperations
