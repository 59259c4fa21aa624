#pragma once

#include "model/fileitem.h"
#include "platform/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class FilePaneViewController;

// Creating and removing items in a pane's folder: new folder, trash, delete at once,
// duplicate, alias, zip. Each works on the pane's selection and folder and reloads the
// active tab when it has changed something (later for trash, duplicate and zip). Main
// thread.
namespace PaneFileActions {

void newFolder(FilePaneViewController *pane);
void moveToTrash(FilePaneViewController *pane);
void deleteImmediately(FilePaneViewController *pane);
void duplicate(FilePaneViewController *pane);
void makeAlias(FilePaneViewController *pane);
void compressSelection(FilePaneViewController *pane);

// "untitled folder" in the interface language.
QString newFolderBaseName();
// Makes an empty folder named base, else "base 2", "base 3"...; never takes a name that
// something (also a dangling link) already has, even when it appears meanwhile.
Result<QString> createFolderUnderFreeName(const QString &folderPath, const QString &base);

// The question of the delete confirmation for these items.
QString deleteQuestion(const QList<FileItem> &items);
// Removes the item at path; a folder with its contents. A symbolic link is removed
// itself and never followed, neither at path nor inside a folder. Every entry that can
// be removed is; the first failure is returned.
Status removeItemTree(const QString &path);

// Writes a symbolic link to the item named "name alias" under a free name in folder;
// the link's path.
Result<QString> makeAliasLink(const QString &itemPath, const QString &folderPath);

// "name.zip" for one item, "Archivos.zip" for several.
QString archiveName(const QList<FileItem> &items);
// zip's arguments: the archive goes to standard output, member names are taken
// literally, never as options or wildcards. Members are paths relative to the working
// folder; each argument holds a member's exact bytes.
QList<QByteArray> zipArguments(const QStringList &members);
// Runs zip in folder with its output written to the open descriptor outputFD, and
// waits; the failure message, nothing on success. Any thread.
std::optional<QString> runZip(const QString &folderPath, const QList<QByteArray> &arguments,
                              int outputFD);
// Zips members of folder into a free name for archiveName there: the archive is written
// under a temporary name and moved to the first name still free, never over an existing
// item. The failure message, nothing on success. Any thread.
std::optional<QString> compressInto(const QString &folderPath, const QStringList &members,
                                    const QString &archiveName);

inline constexpr const char *zipProgram = "/usr/bin/zip";
inline constexpr const char *archiveBaseName = "Archivos";

} // namespace PaneFileActions
