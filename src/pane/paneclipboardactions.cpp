/*
 * Turns a pane's selection into clipboard contents and clipboard contents into transfers, and
 * flips two view switches. Copy and cut store the same URL list and differ by one flag, which
 * paste reads back to choose between moving and copying. Paste hands the work to the transfer
 * queue, and everything that must follow it, ending the cut state and reloading, sits in the
 * callback given there. Favourites go through one appender shared by the whole process, which has
 * to be installed before adding has an effect.
 */
#include "pane/paneclipboardactions.h"

#include "model/directorymodel.h"
#include "model/fileclipboard.h"
#include "model/settings.h"
#include "pane/filepanedelegate.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneactions.h"
#include "pane/panetransfers.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>

namespace {

QList<QUrl> selectedURLs(FilePaneViewController *pane)
{
    QList<QUrl> urls;
    const QList<FileItem> items = pane->selectedItems();
    for (const FileItem &item : items)
        urls.append(item.url());
    return urls;
}

// Returned by reference so that setAppender can assign to it. A static inside the function is
// built on first use, so installing an appender does not depend on the order in which files
// initialise their globals.
PaneFavorites::Appender &favoritesAppender()
{
    static PaneFavorites::Appender appender;
    return appender;
}

} // namespace

namespace PaneClipboardActions {

void copy(FilePaneViewController *pane)
{
    const QList<QUrl> urls = selectedURLs(pane);
    // With nothing selected the clipboard keeps what it held, instead of being replaced by an
    // empty list.
    if (!urls.isEmpty())
        FileClipboard::shared().store(urls, false);
}

void cut(FilePaneViewController *pane)
{
    const QList<QUrl> urls = selectedURLs(pane);
    if (!urls.isEmpty())
        FileClipboard::shared().store(urls, true);
}

void paste(FilePaneViewController *pane)
{
    const std::optional<FileClipboard::Paste> contents = FileClipboard::shared().pasteContents();
    if (!contents || contents->urls.isEmpty())
        return;
    FilePaneViewController *other = pane->delegate() ? pane->delegate()->otherPane(pane) : nullptr;
    // Taken out of contents because the callback needs it after this function's locals are gone.
    const bool move = contents->move;
    // Either pane may be closed before the transfer ends; the weak pointers then read as null.
    QPointer<FilePaneViewController> weak(pane);
    QPointer<FilePaneViewController> partner(other);
    PaneActions::of(pane)->transfers().enqueue(move ? FileOperations::Kind::move
                                                    : FileOperations::Kind::copy,
                                               contents->urls, pane->directoryURL(), std::nullopt,
                                               [weak, partner, move](bool done) {
                                                   // A failed or cancelled move leaves the items
                                                   // cut.
                                                   if (done && move)
                                                       FileClipboard::shared().clearCut();
                                                   // Reloading does not depend on done, so a transfer
                                                   // that stopped part way is shown as well.
                                                   if (weak)
                                                       weak->activeModel()->reload();
                                                   // The comparison keeps one pane from being reloaded
                                                   // twice.
                                                   if (partner && partner != weak)
                                                       partner->activeModel()->reload();
                                               });
}

QString pathText(FilePaneViewController *pane)
{
    // Text on the clipboard is UTF-8, which cannot carry a name's raw bytes: those read as
    // U+FFFD, as on screen. Copy keeps the exact bytes, as URIs.
    QStringList paths;
    const QList<FileItem> items = pane->selectedItems();
    for (const FileItem &item : items)
        paths.append(PathCodec::displayName(item.path()));
    if (paths.isEmpty())
        paths.append(PathCodec::displayName(PathCodec::fromUrl(pane->directoryURL())));
    // The newline stands between paths, not after the last: /a and /b give "/a\n/b".
    return paths.join(QLatin1Char('\n'));
}

void copyPath(FilePaneViewController *pane)
{
    // Plain text replaces whatever was there, so a later paste finds no files.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(pathText(pane), QClipboard::Clipboard);
}

void toggleHiddenFiles()
{
    // A setting never written counts as hidden, so the first toggle shows the hidden files.
    const bool shown = UserDefaults::standard()
                           .boolValue(QLatin1String(ViewSettings::showHiddenFilesKey))
                           .value_or(false);
    ViewSettings::setShowHiddenFiles(!shown);
}

void toggleFlatView(FilePaneViewController *pane)
{
    DirectoryModel *model = pane->activeModel();
    model->setFlat(!model->isFlat());
    // The column view cannot show a flat listing; the list view takes over and stays.
    if (pane->viewMode() == FilePaneViewController::PaneViewMode::columns)
        pane->setViewMode(FilePaneViewController::PaneViewMode::list);
    // Comes last, so that the listing is read with the new flag already set.
    model->reload();
}

// Packages are directories but are skipped like files. A file and a plain folder selected together
// give just the folder; a selection of files alone gives the pane's own folder, so the result is
// never empty.
QList<QUrl> favoriteCandidates(FilePaneViewController *pane)
{
    QList<QUrl> folders;
    const QList<FileItem> items = pane->selectedItems();
    for (const FileItem &item : items)
        if (item.isDirectory && !item.isPackage)
            folders.append(item.url());
    if (folders.isEmpty())
        folders.append(pane->directoryURL());
    return folders;
}

void addToFavorites(FilePaneViewController *pane)
{
    const QList<QUrl> folders = favoriteCandidates(pane);
    for (const QUrl &folder : folders)
        PaneFavorites::append(folder);
}

} // namespace PaneClipboardActions

namespace PaneFavorites {

void setAppender(Appender appender)
{
    // Replaces an earlier appender; an empty function uninstalls it, and hasAppender() then
    // answers false.
    favoritesAppender() = std::move(appender);
}

bool hasAppender()
{
    return bool(favoritesAppender());
}

void append(const QUrl &folder)
{
    // Calling an empty std::function would throw, so without an appender the folder is dropped
    // silently.
    if (favoritesAppender())
        favoritesAppender()(folder);
}

} // namespace PaneFavorites
