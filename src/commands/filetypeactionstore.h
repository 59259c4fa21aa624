#pragma once

#include "commands/filetypeaction.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The per-extension open actions, kept in the user's settings as the JSON array under
// "fileTypeActions". Nothing is held in memory: each read decodes the stored data again.
// Main thread.
namespace FileTypeActionStore {

inline constexpr const char *actionsKey = "fileTypeActions";
// Where stored actions that do not decode are kept before anything is written over them.
inline constexpr const char *unreadableBackupKey = "fileTypeActionsUnreadable";
inline constexpr const char *changed = "Talvorandix.fileTypeActionsChanged";

// The stored list; empty when nothing is stored or the stored data does not decode.
QList<FileTypeAction> actions();
// Replaces the stored list and posts "Talvorandix.fileTypeActionsChanged". Stored data
// that did not decode is first kept under unreadableBackupKey, and the user is told so.
void setActions(const QList<FileTypeAction> &actions);

// The first stored action whose extension equals ext, ignoring letter case; an empty ext
// (a file without an extension) finds the action whose extension is empty.
std::optional<FileTypeAction> action(const QString &ext);

// The extension the lookup uses for a file name: the text after the last dot, empty when
// the name has none or only starts with one.
QString extensionOf(const QString &fileName);

// Starts the action's script for the file (a path in PathCodec form) in the background
// and returns at once; a start failure or a non-zero exit shows a warning alert later.
void run(const FileTypeAction &action, const QString &filePath);

// The stored form: a JSON array of {"id", "ext", "script"}; decode fails as a whole when
// one element lacks a key, holds another type or has an id that is not a UUID.
QByteArray encode(const QList<FileTypeAction> &actions);
std::optional<QList<FileTypeAction>> decode(const QByteArray &data);

} // namespace FileTypeActionStore
