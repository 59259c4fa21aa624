#pragma once

#include "model/fileoperations.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class FilePaneViewController;

// Copy, cut and paste of files, copying paths as text, the hidden-items and flat-view
// switches and adding folders to the favourites, for one pane. Main thread.
namespace PaneClipboardActions {

void copy(FilePaneViewController *pane);
void cut(FilePaneViewController *pane);
// Copies or moves the clipboard's files into the pane's folder; a finished move ends the
// cut state; both panes reload when the transfer ends.
void paste(FilePaneViewController *pane);
void copyPath(FilePaneViewController *pane);
void toggleHiddenFiles();
void toggleFlatView(FilePaneViewController *pane);
void addToFavorites(FilePaneViewController *pane);

// The selected paths, one a line, or the folder's path with nothing selected.
QString pathText(FilePaneViewController *pane);
// The folders Add to Favorites adds: the selected plain folders, else the pane's folder.
QList<QUrl> favoriteCandidates(FilePaneViewController *pane);

} // namespace PaneClipboardActions

// The favourites live above the pane: the application installs what appends a folder to
// them (a folder already listed stays where it is). Main thread.
namespace PaneFavorites {
using Appender = std::function<void(const QUrl &folder)>;
void setAppender(Appender appender);
bool hasAppender();
void append(const QUrl &folder);
} // namespace PaneFavorites
