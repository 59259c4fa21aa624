// The remote listing, navigation and file operations of the browser.
#include "sftp/sftpbrowserwindowcontroller.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "sftp/localdownload.h"
#include "sftp/remotelistmodel.h"
#include "sftp/sftpmessages.h"

#include <QLabel>
#include <QLocale>
#include <QTableView>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives for instance "Uploading a.txt (1/3)…", with i counted from 1. The three values are filled
// in by one arg call, so a file name that contains "%2" is shown as it is.
QString counted(const char *spanish, const char *english, const QString &name, int i, int n)
{
    return L10n::tr(spanish, english)
           + QStringLiteral(" %1 (%2/%3)…").arg(name, QString::number(i), QString::number(n));
}

} // namespace

// Lists m_currentPath and shows the result once it arrives. Navigation sets m_currentPath first
// and then calls this; m_listedPath follows only after success and records the folder the rows
// belong to. The notice is appended after the item count, so a message from an earlier operation
// survives the new listing.
void SFTPBrowserWindowController::refresh(const QString &notice)
{
    if (!m_client)
        return;
    // Copied for the worker and for the later comparison, because the user may have moved to
    // another folder before the answer comes.
    const QByteArray path = m_currentPath;
    const quint64 generation = m_generation;
    const qint64 limit = maxListingEntries;
    // The listing is put in order on the worker: at a million entries that takes seconds.
    onWorker<Result<Listed>>(
        [path, limit](SFTPClient &client, const std::atomic_bool &) {
            const Result<RemoteListing> listing = client.list(path, limit);
            if (!listing)
                return Result<Listed>::failure(listing.error());
            Listed listed;
            listed.items = RemotePaths::displayOrder(listing->entries);
            // The number of entries received is kept apart from the ordered items: it goes into
            // the message about a cut listing, while the status counts the rows shown.
            listed.entries = listing->entries.size();
            listed.truncated = listing->truncated;
            return Result<Listed>(std::move(listed));
        },
        [this, path, generation, notice](Result<Listed> listing) {
            // A result from before m_generation changed is dropped whole, without touching the
            // rows, the path or the status.
            if (generation != m_generation)
                return;
            // Example: the rows show "a", the user opens "a/b" and its listing fails, so
            // m_currentPath returns to "a". If the user has already gone on to another folder, the
            // path no longer equals this request's and is left alone.
            if (!listing) {
                // The rows still show the folder listed last: operations must act there.
                if (m_currentPath == path)
                    m_currentPath = m_listedPath;
                fail(listing.error());
                return;
            }
            m_listedPath = path;
            // Read before the items are moved into the model, which leaves the list in an
            // unspecified state.
            const qsizetype count = listing->items.size();
            m_model->reload(std::move(listing->items));
            pathLabel->setText(QString::fromUtf8(m_currentPath));
            QString status = QString::number(count) + L10n::tr(" elementos", " items");
            if (listing->truncated)
                status += QStringLiteral(" — ") + SFTPMessages::listingCut(listing->entries);
            if (!notice.isEmpty())
                status += QStringLiteral(" — ") + notice;
            setStatus(status);
        });
}

const QList<RemoteItem> &SFTPBrowserWindowController::items() const
{
    return m_model->items();
}

QList<RemoteItem> SFTPBrowserWindowController::selectedRemote() const
{
    QList<int> rows;
    for (const QModelIndex &index : tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order for its rows. Sorting makes downloads and deletions
    // follow the order seen on screen.
    std::sort(rows.begin(), rows.end());
    QList<RemoteItem> selected;
    for (int row : rows) {
        // Skips rows outside the present list instead of reading past its end.
        if (row >= 0 && row < items().size())
            selected.append(items().at(row));
    }
    return selected;
}

void SFTPBrowserWindowController::openSelection()
{
    // Acts on the current row, not on the selection. Without a current row the index is invalid
    // and its row is -1, which the next check catches.
    const int row = tableView->currentIndex().row();
    if (row < 0 || row >= items().size() || !items().at(row).isDirectory)
        return;
    // The name was supplied by the server and is about to become part of a path, so it is checked
    // before m_currentPath changes; a refusal leaves the browser where it was.
    if (!RemotePaths::isSafeLocalName(items().at(row).name)) {
        fail(SFTPMessages::unsafeRemoteName(items().at(row).name));
        return;
    }
    // The path changes before the listing is known to work; refresh puts it back if the folder
    // cannot be read.
    m_currentPath = RemotePaths::child(m_currentPath, items().at(row).name);
    refresh();
}

void SFTPBrowserWindowController::goUpRemote()
{
    // "." is the folder the session started in and the top of this navigation.
    if (m_currentPath == ".")
        return;
    m_currentPath = RemotePaths::parent(m_currentPath);
    refresh();
}

void SFTPBrowserWindowController::downloadSelection()
{
    if (!m_client)
        return;
    QList<RemoteItem> files = selectedRemote();
    // In a mixed selection the folders are left out without a message and the files are still
    // downloaded; the hint below appears when no file remains.
    files.removeIf([](const RemoteItem &i) { return i.isDirectory; });
    if (files.isEmpty()) {
        setStatus(L10n::tr("Selecciona archivos (las carpetas aún no se descargan).",
                           "Select files (folders can't be downloaded yet)."));
        return;
    }
    const QString folder = m_host->downloadFolder();
    const QByteArray base = m_currentPath; // the folder the user chose them in
    QPointer<SFTPBrowserWindowController> self(this);
    // The task returns an empty string for success and the error text otherwise. It stops at the
    // first file that fails, and files fetched before that one stay in the download folder.
    onWorker<QString>(
        [files, folder, base, self](SFTPClient &client, const std::atomic_bool &cancel) {
            const int n = int(files.size());
            for (int i = 0; i < n; ++i) {
                const RemoteItem &f = files.at(i);
                const QString status = counted("Descargando", "Downloading", f.displayName(), i + 1,
                                               n);
                // This loop runs on the worker, while the status belongs to the window, so the
                // finished text is handed to the main thread.
                Dispatch::onMain(self, [self, status] { self->setStatus(status); });
                const Result<QString> placed = LocalDownload::fetch(
                    client, RemotePaths::child(base, f.name), f.name, folder, cancel);
                if (!placed)
                    return placed.error();
            }
            return QString();
        },
        [this, folder](QString error) {
            if (!error.isEmpty()) {
                fail(error);
                return;
            }
            setStatus(L10n::tr("Descargado en ", "Downloaded to ")
                      + PathCodec::displayName(FileOperations::lastPathComponent(folder))
                      + QStringLiteral(" ✓"));
        });
}

void SFTPBrowserWindowController::uploadFiles()
{
    if (!m_client)
        return;
    QPointer<SFTPBrowserWindowController> self(this);
    m_host->chooseUploadFiles(m_window, [self](const QStringList &paths) {
        // The connection may have ended while the dialog was open, so m_client is tested again and
        // not just before asking. An empty list is the cancelled dialog.
        if (self && self->m_client && !paths.isEmpty())
            self->uploadChosenFiles(paths);
    });
}

void SFTPBrowserWindowController::uploadChosenFiles(const QStringList &paths)
{
    // Fixed for the whole batch: opening another folder during the upload does not split the files
    // between two places.
    const QByteArray base = m_currentPath;
    QPointer<SFTPBrowserWindowController> self(this);
    onWorker<QString>(
        [paths, base, self](SFTPClient &client, const std::atomic_bool &cancel) {
            const int n = int(paths.size());
            for (int i = 0; i < n; ++i) {
                const QString name = FileOperations::lastPathComponent(paths.at(i));
                const QString status = counted("Subiendo", "Uploading",
                                               PathCodec::displayName(name), i + 1, n);
                Dispatch::onMain(self, [self, status] { self->setStatus(status); });
                // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer. The
                // pipe is then rejected by the type check, and for a regular file the flag is
                // cleared again before the upload reads.
                const int fd = ::open(PathCodec::encode(paths.at(i)).constData(),
                                      O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                struct stat st {};
                // The type is asked of the open descriptor and not of the path, so the file that
                // was checked is the one that is sent even if the path is replaced meanwhile.
                if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                    // errno is read before close can overwrite it. Opening a folder for reading
                    // succeeds, so for a folder fd is valid, S_ISREG is false and the message is
                    // the one for EISDIR.
                    const int e = fd < 0 ? errno : EISDIR;
                    if (fd >= 0)
                        ::close(fd);
                    return itemError(PathCodec::displayName(name), errnoDescription(e));
                }
                ::fcntl(fd, F_SETFL, 0);
                // A server that makes us write into the file directly is named before.
                const auto notice = [self, status](const QString &text) {
                    Dispatch::onMain(self, [self, line = status + QStringLiteral(" — ") + text] {
                        self->setStatus(line);
                    });
                };
                // The descriptor stays ours during the call and is closed right after it, before
                // the result is looked at, so a failed upload does not leak it.
                const Status sent = client.upload(fd,
                                                  RemotePaths::child(base, PathCodec::encode(name)),
                                                  cancel, {}, notice);
                ::close(fd);
                // The first failure ends the batch; files sent before it remain on the server.
                if (!sent)
                    return sent.error();
            }
            return QString();
        },
        [this](QString error) {
            if (!error.isEmpty()) {
                fail(error);
                return;
            }
            setStatus(L10n::tr("Subida completada ✓", "Upload complete ✓"));
            refresh();
        });
}

void SFTPBrowserWindowController::makeRemoteFolder()
{
    if (!m_client)
        return;
    QPointer<SFTPBrowserWindowController> self(this);
    m_host->askText(m_window, L10n::tr("Nueva carpeta remota", "New remote folder"),
                    L10n::tr("carpeta sin título", "untitled folder"), L10n::tr("Crear", "Create"),
                    [self](const std::optional<QString> &typed) {
                        if (self && self->m_client && typed)
                            self->makeRemoteFolderNamed(*typed);
                    });
}

void SFTPBrowserWindowController::makeRemoteFolderNamed(const QString &typed)
{
    // A name made of blanks alone becomes empty and is dropped without a message, as if the
    // question had been cancelled.
    const QString name = FileOperations::trimBlanks(typed);
    if (name.isEmpty())
        return;
    const QByteArray path = RemotePaths::child(m_currentPath, name.toUtf8());
    onWorker<QString>(
        [path](SFTPClient &client, const std::atomic_bool &) {
            // Relies on error() being empty for a success, which is the convention the callback
            // below tests.
            return client.makeDirectory(path).error();
        },
        [this](QString error) {
            if (!error.isEmpty()) {
                fail(error);
                return;
            }
            refresh();
        });
}

void SFTPBrowserWindowController::deleteSelection()
{
    if (!m_client)
        return;
    const QList<RemoteItem> selected = selectedRemote();
    // Comes before the question, so the user is not asked to confirm the deletion of zero items.
    if (selected.isEmpty())
        return;
    const QString message = L10n::tr(QStringLiteral("¿Eliminar %1 elementos del servidor?"),
                                     QStringLiteral("Delete %1 items from the server?"))
                                .arg(selected.size());
    // The items and the folder the question named are the ones removed.
    QPointer<SFTPBrowserWindowController> self(this);
    // base is copied when the question is asked. Reading m_currentPath at the answer could join
    // the chosen names to a different folder.
    m_host->confirmDelete(m_window, message,
                          L10n::tr("Esta acción no se puede deshacer.",
                                   "This action cannot be undone."),
                          [self, selected, base = m_currentPath](bool confirmed) {
                              if (self && self->m_client && confirmed)
                                  self->deleteConfirmed(selected, base);
                          });
}

// Unlike downloads and uploads, a failure does not stop the loop: the remaining items are still
// tried and the errors are collected, so the final message can tell how many were left.
void SFTPBrowserWindowController::deleteConfirmed(const QList<RemoteItem> &selected,
                                                  const QByteArray &base)
{
    QPointer<SFTPBrowserWindowController> self(this);
    const int n = int(selected.size());
    onWorker<QStringList>(
        [selected, base, self](SFTPClient &client, const std::atomic_bool &) {
            QStringList errors;
            for (const RemoteItem &item : selected) {
                // A name that is not one entry of this folder would remove another one.
                const Status s = !RemotePaths::isSafeLocalName(item.name)
                                     ? Status::failure(SFTPMessages::unsafeRemoteName(item.name))
                                 : item.isDirectory
                                     ? client.removeDirectory(RemotePaths::child(base, item.name))
                                     : client.removeFile(RemotePaths::child(base, item.name));
                if (!s) {
                    errors.append(s.error());
                    const QString error = s.error();
                    // Shown as soon as it happens, since the loop may go on for a while; the
                    // summary at the end repeats only the first error.
                    Dispatch::onMain(self, [self, error] { self->fail(error); });
                }
            }
            return errors;
        },
        [this, n](QStringList errors) {
            // The listing comes back at once; its count must not wipe out what failed.
            QString notice;
            if (!errors.isEmpty())
                notice = QStringLiteral("Error: ")
                         + L10n::tr(QStringLiteral("no se eliminaron %1 de %2: "),
                                    QStringLiteral("%1 of %2 not deleted: "))
                               .arg(errors.size())
                               .arg(n)
                         + errors.first();
            // The listing is read again even after errors, because other items of the same
            // selection may be gone. With one failure out of three, the notice reads "Error: 1 of
            // 3 not deleted: " followed by that error; without failures it is empty and adds
            // nothing.
            refresh(notice);
        });
}
