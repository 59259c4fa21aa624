/*
 * Turns a pane's selection into file-system changes and then has the active model reload. New
 * folders, aliases and immediate deletion finish inside the call; trash and duplicate hand URLs to
 * a queue and reload from its callback; zipping runs on a background dispatch and returns to the
 * main thread for the reload or the alert. Work that finishes later holds the pane through a
 * QPointer, since the pane may be gone by then. Failures travel upwards as text, and for the zip
 * functions an empty optional means success.
 */
#include "pane/panefileactions.h"

#include "tools/pendingoutput.h"

#include "model/directorymodel.h"
#include "model/fileoperations.h"
#include "model/l10n.h"
#include "model/trashqueue.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneactions.h"
#include "pane/panetransfers.h"
#include "platform/alert.h"
#include "platform/bytecommand.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"

#include <QDir>
#include <QPointer>
#include <QProcess>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<QUrl> urlsOf(const QList<FileItem> &items)
{
    QList<QUrl> urls;
    urls.reserve(items.size());
    for (const FileItem &item : items)
        urls.append(item.url());
    return urls;
}

// cleanPath drops a trailing slash except at the root, so code that joins a name to this path
// still has to handle one that ends in "/".
QString folderPathOf(const FilePaneViewController *pane)
{
    return QDir::cleanPath(PathCodec::fromUrl(pane->directoryURL()));
}

void showSystemError(const QString &description)
{
    AlertRequest request;
    request.style = AlertRequest::Style::warning;
    request.message = description;
    Alerts::show(request);
}

// Empties the open folder dirFD without following any symbolic link; the first errno.
int removeContents(int dirFD)
{
    // closedir closes the descriptor that fdopendir was given, so the stream gets a duplicate and
    // dirFD stays usable for the calls relative to it; closing dirFD is left to the caller. Both
    // share one read position, so dirFD must come freshly opened.
    const int listFD = dup(dirFD);
    if (listFD < 0)
        return errno;
    DIR *dir = fdopendir(listFD);
    if (!dir) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close(listFD);
        return error;
    }
    // A failed entry does not end the loop: the rest is still tried and only the first errno is
    // kept. EACCES on one entry followed by EBUSY on another returns EACCES.
    int firstError = 0;
    auto note = [&firstError](int error) {
        if (!firstError)
            firstError = error;
    };
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        // Following these two would re-enter this folder without end and climb into its parent.
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        struct stat st;
        // Without following links, a link to a folder is not S_ISDIR and goes to the plain
        // unlinkat below.
        if (fstatat(dirFD, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            note(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The entry may have become a link since fstatat; O_NOFOLLOW makes the open fail then
            // instead of entering the link's target.
            const int sub = openat(dirFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                note(errno);
                continue;
            }
            // Depth first, as a folder can be removed only once it is empty. Each level keeps sub
            // and the duplicate made inside the call open until it returns.
            const int error = removeContents(sub);
            close(sub);
            if (error) {
                note(error);
                continue;
            }
            if (unlinkat(dirFD, name, AT_REMOVEDIR) != 0)
                note(errno);
        } else if (unlinkat(dirFD, name, 0) != 0) {
            note(errno);
        }
    }
    closedir(dir);
    return firstError;
}

// The member name zip is given for an item: its path relative to the working folder
// (a flat view lists items of subfolders), or its full path when it lies elsewhere.
QString memberPath(const FileItem &item, const QString &folderPath)
{
    const QString path = QDir::cleanPath(item.path());
    // The slash belongs to the prefix: in /a/b, the item /a/b/c/d.txt gives c/d.txt, while
    // /a/bc/d.txt keeps its full path. At the root the slash is already there, and a second one
    // would match nothing.
    const QString prefix = folderPath.endsWith(QLatin1Char('/')) ? folderPath
                                                                 : folderPath + QLatin1Char('/');
    if (path.startsWith(prefix) && path.size() > prefix.size())
        return path.mid(prefix.size());
    return path;
}

// A name that zip could read as an option is given as "./name".
QString literalName(const QString &name)
{
    // "-r.txt" becomes "./-r.txt", the same file seen from the working folder; a full path starts
    // with a slash and passes unchanged.
    return name.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + name : name;
}

} // namespace

namespace PaneFileActions {

QString newFolderBaseName()
{
    return L10n::tr(QStringLiteral("carpeta sin título"), QStringLiteral("untitled folder"));
}

// The bare base is tried first, then numbers from 2 up: with "base" and "base 2" taken, the result
// is "base 3". The loop has no upper limit and ends with a folder made or with an error other than
// EEXIST.
Result<QString> createFolderUnderFreeName(const QString &folderPath, const QString &base)
{
    // mkdir never replaces: a name taken meanwhile moves on to the next number.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char(' ') + QString::number(n);
        const QString path = folderPath.endsWith(QLatin1Char('/'))
                                 ? folderPath + name
                                 : folderPath + QLatin1Char('/') + name;
        if (FileOperations::itemExists(path))
            continue;
        // The process's umask narrows these permissions.
        if (::mkdir(PathCodec::encode(path).constData(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            return Result<QString>::failure(errnoDescription(errno));
    }
}

void newFolder(FilePaneViewController *pane)
{
    const Result<QString> made = createFolderUnderFreeName(folderPathOf(pane), newFolderBaseName());
    if (!made) {
        showSystemError(made.error());
        return;
    }
    // The row is looked up after the reload, because the earlier listing cannot hold the new
    // folder.
    pane->activeModel()->reload();
    // Selected in the list view whatever the view mode; hidden by the filter, nothing is.
    const int row = PaneActions::rowOf(pane, PathCodec::toUrl(made.value()));
    if (row >= 0)
        PaneActions::selectListRow(pane, row);
}

void moveToTrash(FilePaneViewController *pane)
{
    const QList<QUrl> urls = urlsOf(pane->selectedItems());
    if (urls.isEmpty())
        return;
    // The callback may run after the pane is destroyed; the QPointer is null then and the reload
    // is skipped.
    QPointer<FilePaneViewController> weak(pane);
    TrashQueue::moveToTrash(urls, [weak] {
        if (weak)
            weak->activeModel()->reload();
    });
}

QString deleteQuestion(const QList<FileItem> &items)
{
    if (items.size() == 1)
        return L10n::tr(QStringLiteral("¿Eliminar «%1» definitivamente?"),
                        QStringLiteral("Delete \u201c%1\u201d immediately?"))
            .arg(PathCodec::displayName(items.first().name));
    return L10n::tr(QStringLiteral("¿Eliminar %1 elementos definitivamente?"),
                    QStringLiteral("Delete %1 items immediately?"))
        .arg(items.size());
}

// Contents are removed through an open descriptor and the emptied folder by its path; anything
// that is not a folder takes a single unlink.
Status removeItemTree(const QString &path)
{
    const QByteArray native = PathCodec::encode(path);
    struct stat st;
    if (lstat(native.constData(), &st) != 0)
        return Status::failure(errnoDescription(errno));
    if (!S_ISDIR(st.st_mode)) {
        if (unlink(native.constData()) != 0)
            return Status::failure(errnoDescription(errno));
        return {};
    }
    // Should a link replace the folder after lstat, this open fails rather than follow it.
    const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errnoDescription(errno));
    const int error = removeContents(fd);
    close(fd);
    // Stopping here reports the real cause; rmdir on a folder with something left in it would only
    // say that it is not empty.
    if (error)
        return Status::failure(errnoDescription(error));
    if (rmdir(native.constData()) != 0)
        return Status::failure(errnoDescription(errno));
    return {};
}

void deleteImmediately(FilePaneViewController *pane)
{
    // This list is fixed before the question is asked, so the items deleted are those the question
    // counted or named, even if the selection changes meanwhile.
    const QList<FileItem> items = pane->selectedItems();
    if (items.isEmpty())
        return;
    AlertRequest confirm;
    confirm.style = AlertRequest::Style::critical;
    confirm.message = deleteQuestion(items);
    confirm.informativeText = L10n::tr(
        QStringLiteral("Esta acción no se puede deshacer: los elementos no pasarán por la "
                       "papelera."),
        QStringLiteral("This action cannot be undone: the items will not go to the Trash."));
    // The answer is compared with 0, the position of Delete in this list; swapping the buttons
    // would make Cancel delete.
    confirm.buttons = {L10n::tr(QStringLiteral("Eliminar"), QStringLiteral("Delete")),
                       L10n::tr(QStringLiteral("Cancelar"), QStringLiteral("Cancel"))};
    if (Alerts::show(confirm) != 0)
        return;

    // One item's failure does not stop the others, and all messages share a single warning.
    QStringList failures;
    for (const FileItem &item : items) {
        const Status removed = removeItemTree(item.path());
        if (!removed)
            failures.append(itemError(item.name, removed.error()));
    }
    if (!failures.isEmpty())
        Alerts::warning(L10n::tr(QStringLiteral("No se pudieron eliminar algunos elementos"),
                                 QStringLiteral("Some items could not be deleted")),
                        failures.join(QLatin1Char('\n')));
    // Needed after failures too: other items, or part of a folder's contents, may be gone.
    pane->activeModel()->reload();
}

void duplicate(FilePaneViewController *pane)
{
    const QList<QUrl> urls = urlsOf(pane->selectedItems());
    if (urls.isEmpty())
        return;
    QPointer<FilePaneViewController> weak(pane);
    // Copies land in the pane's own folder, where an item directly inside it collides with its own
    // name, hence keepBoth. The callback ignores its result and reloads either way.
    PaneTransfers::enqueue(FileOperations::Kind::copy, urls, pane->directoryURL(),
                           ConflictResolution::keepBoth, [weak](bool) {
                               if (weak)
                                   weak->activeModel()->reload();
                           });
}

Result<QString> makeAliasLink(const QString &itemPath, const QString &folderPath)
{
    // The path is cleaned before its last part is taken, as a trailing slash would leave that part
    // empty: "/a/b/" gives "b alias".
    const QString name = QDir::cleanPath(itemPath).section(QLatin1Char('/'), -1)
                         + QStringLiteral(" alias");
    const QByteArray target = PathCodec::encode(QDir::cleanPath(itemPath));
    // symlink never replaces; a name taken meanwhile makes us ask for the next free one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString path = FileOperations::uniqueDestination(name, folderPath);
        if (::symlink(target.constData(), PathCodec::encode(path).constData()) == 0)
            return path;
        if (errno != EEXIST)
            return Result<QString>::failure(errnoDescription(errno));
    }
    return Result<QString>::failure(errnoDescription(EEXIST));
}

void makeAlias(FilePaneViewController *pane)
{
    const QList<FileItem> items = pane->selectedItems();
    // The first failure ends the loop; links already made stay, and the reload below shows them.
    for (const FileItem &item : items) {
        const Result<QString> made = makeAliasLink(item.path(), folderPathOf(pane));
        if (!made) {
            showSystemError(itemError(item.name, made.error()));
            break;
        }
    }
    pane->activeModel()->reload();
}

// The extension is kept, so "photo.png" gives "photo.png.zip".
QString archiveName(const QList<FileItem> &items)
{
    if (items.size() == 1)
        return items.first().name + QStringLiteral(".zip");
    return QLatin1String(archiveBaseName) + QStringLiteral(".zip");
}

QList<QByteArray> zipArguments(const QStringList &members)
{
    // Recurse, keep symbolic links as links, no wildcard matching (a member called
    // "a[1].txt" or "*" is that file and no other), and the archive on standard output,
    // so that zip never opens, or adds to, an archive that appeared under our name. Not
    // quiet: zip says only there what it left out (a name not found, a path too long).
    QList<QByteArray> arguments{"-r", "-y", "-nw", "-"};
    // Members follow the "-", because zip takes the first name after its options as the archive. A
    // member "-x" makes the list -r -y -nw - ./-x.
    for (const QString &member : members)
        arguments.append(PathCodec::encode(literalName(member)));
    return arguments;
}

namespace {

// zip's warnings and errors from its standard error, which otherwise lists every member
// added; at most a few lines are kept, each cut in the middle when a deep path makes it
// long.
class ZipDiagnostics
{
public:
    // Bytes come in arbitrary pieces, so only whole lines are judged and the tail waits: "zip war"
    // and then "ning: x" with its newline count as one warning.
    void consume(const QByteArray &bytes)
    {
        m_pending += bytes;
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            take(m_pending.left(newline));
            m_pending.remove(0, newline + 1);
        }
        // A line still unfinished beyond 64 KiB keeps its first 32 KiB and last 1 KiB. Memory
        // stays bounded, and the start that take() tests survives.
        if (m_pending.size() > 64 * 1024)
            m_pending = m_pending.left(32 * 1024) + m_pending.right(1024);
    }
    // Takes a last line that came without a newline. To be called once, after the final consume:
    // m_more is not reset, so a second call would add the count line again.
    QString finish()
    {
        take(m_pending);
        m_pending.clear();
        if (m_more > 0)
            m_lines << L10n::tr(QStringLiteral("(y %1 avisos más)"),
                                QStringLiteral("(and %1 more warnings)"))
                           .arg(m_more);
        return m_lines.join(QLatin1Char('\n'));
    }

private:
    void take(const QByteArray &raw)
    {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("zip warning:") && !line.startsWith("zip error:")
            && !line.startsWith("zip I/O error:"))
            return;
        // Eight warnings give five lines and a closing line that counts 3 more.
        if (m_lines.size() >= 5) {
            ++m_more;
            return;
        }
        QString text = PathCodec::displayName(PathCodec::decode(line));
        // Longer texts come down to 363 characters: 180 from each end and three between.
        if (text.size() > 400)
            text = text.left(180) + QStringLiteral(" … ") + text.right(180);
        m_lines << text;
    }

    QByteArray m_pending;
    QStringList m_lines;
    int m_more = 0;
};

} // namespace

std::optional<QString> runZip(const QString &folderPath, const QList<QByteArray> &arguments,
                              int outputFD)
{
    // The members are file names, which QProcess would pass lossily: the folder and the
    // arguments reach zip as bytes (see ByteCommand), with the archive on outputFD.
    QProcess zip;
    if (!ByteCommand::prepare(zip, QLatin1String(zipProgram), arguments,
                              PathCodec::encode(folderPath), outputFD)) {
        return L10n::tr(QStringLiteral("No se encontró zip."),
                        QStringLiteral("zip was not found."));
    }
    // A read from standard input ends at once instead of waiting on a pipe that nobody writes to.
    zip.setStandardInputFile(QProcess::nullDevice());
    // waitForReadyRead watches the current channel, which would otherwise be standard output.
    zip.setReadChannel(QProcess::StandardError);
    zip.start();
    if (!zip.waitForStarted(-1))
        return zip.errorString();
    ZipDiagnostics diagnostics;
    // No event loop is needed, so this works on a background thread. The timeout only makes the
    // loop check the state again, and reading as zip runs keeps its long listing from piling up in
    // memory.
    while (zip.state() != QProcess::NotRunning) {
        zip.waitForReadyRead(1000);
        diagnostics.consume(zip.readAllStandardError());
    }
    // Picks up what arrived between the last read and the exit.
    diagnostics.consume(zip.readAllStandardError());
    const QString said = diagnostics.finish();
    // Tested before the exit codes, which mean nothing after a crash.
    if (zip.exitStatus() != QProcess::NormalExit)
        return zip.errorString();
    // Tested ahead of the general case so that the message names the folder instead of a zip code.
    if (zip.exitCode() == ByteCommand::cannotEnterFolder)
        return itemError(folderPath, errnoDescription(ENOENT));
    if (zip.exitCode() != 0) {
        const QString code = QStringLiteral("zip terminó con código %1.").arg(zip.exitCode());
        return said.isEmpty() ? code : code + QLatin1Char('\n') + said;
    }
    // zip leaves out what it cannot read and still ends well: such an archive lacks
    // items the user chose, so it is no archive of the selection.
    if (!said.isEmpty())
        return said;
    return std::nullopt;
}

std::optional<QString> compressInto(const QString &folderPath, const QStringList &members,
                                    const QString &archiveName)
{
    // Must outlive runZip, which writes to its descriptor.
    ToolResult<PendingOutput> pending = PendingOutput::create(folderPath);
    if (!pending)
        return pending.error().message;
    const std::optional<QString> failure = runZip(folderPath, zipArguments(members),
                                                  pending.value().fd());
    // Runs whether zip succeeded or not, and ahead of publish.
    pending.value().finishWriting();
    if (failure)
        return failure; // the temporary goes with the pending output
    ToolResult<QString> published = pending.value().publish(archiveName);
    if (!published)
        return published.error().message;
    return std::nullopt;
}

void compressSelection(FilePaneViewController *pane)
{
    const QList<FileItem> items = pane->selectedItems();
    if (items.isEmpty())
        return;
    // The pane is read only here, on the main thread; the background job gets plain values and a
    // weak pointer that it merely passes on.
    const QString folderPath = folderPathOf(pane);
    const QString wanted = archiveName(items);
    QStringList members;
    for (const FileItem &item : items)
        members.append(memberPath(item, folderPath));
    QPointer<FilePaneViewController> weak(pane);
    Dispatch::global([weak, folderPath, members, wanted] {
        const std::optional<QString> failure = compressInto(folderPath, members, wanted);
        Dispatch::onMain([weak, failure] {
            // Takes an int only to fit the alert's callback. The weak pointer is tested here, on
            // the main thread, so the pane cannot vanish between test and use.
            const auto reload = [weak](int) {
                if (weak)
                    weak->activeModel()->reload();
            };
            if (!failure) {
                reload(0);
                return;
            }
            AlertRequest request;
            request.style = AlertRequest::Style::warning;
            request.message = QStringLiteral("No se pudo comprimir");
            request.informativeText = *failure;
            Alerts::post(request, reload);
        });
    });
}

} // namespace PaneFileActions
