#include "transfers/transferworker.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/copyengine.h"
#include "platform/filestamp.h"
#include "platform/onceperkey.h"
#include "platform/pathcodec.h"
#include "platform/result.h"
#include "transfers/conflictarbiter.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace TransferWorker {

namespace {

// How often an item moves on to the next free name when others keep taking it first.
constexpr int maxFreeNameTries = 100;

struct Identity {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const Identity &) const = default;
};

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

std::optional<Identity> identityOf(const QString &path, bool followLinks)
{
    struct stat st;
    const QByteArray p = PathCodec::encode(path);
    if ((followLinks ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// Whether the folder `source` is `destination` or one of its real ancestors. The walk
// goes up through "..", so symlinked paths and bind mounts of the source are seen
// for what they are.
bool isInside(const Identity &source, const QString &destination)
{
    int fd = ::open(PathCodec::encode(destination).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::optional<Identity> previous;
    bool inside = false;
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            break;
        const Identity here{st.st_dev, st.st_ino};
        if (here == source) {
            inside = true;
            break;
        }
        if (previous && *previous == here)
            break; // the root is its own parent
        previous = here;
        const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        if (fd < 0)
            break;
    }
    if (fd >= 0)
        ::close(fd);
    return inside;
}

// A folder's listing, packed: for each entry its directory-entry type (one byte), then
// its name's bytes and a NUL. A name is bytes until a path is made of it.
using Listing = QByteArray;

void appendEntry(Listing &listing, unsigned char type, const char *name)
{
    listing.append(char(type));
    listing.append(name, qsizetype(std::strlen(name)) + 1);
}

// Calls visit(type, name, nameLength) for each entry of a listing, in order; stops at the
// first that returns an error (non-zero), which it returns.
template <typename Visit>
int forEachEntry(const Listing &listing, Visit &&visit)
{
    const char *at = listing.constData();
    const char *end = at + listing.size();
    while (at < end) {
        const auto type = static_cast<unsigned char>(*at++);
        const size_t length = std::strlen(at);
        if (const int err = visit(type, at, qsizetype(length)))
            return err;
        at += length + 1;
    }
    return 0;
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

QByteArray childBytes(const QByteArray &folder, const char *name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path.append('/');
    return path.append(name);
}

// The size of path and everything below it, links not followed. Folders count nothing,
// so only other items are asked for their size.
qint64 itemSize(const QString &path, const TransferControl &control)
{
    struct stat st;
    const QByteArray top = PathCodec::encode(path);
    if (::lstat(top.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? st.st_size : 0;
    qint64 sum = 0;
    unsigned visited = 0;
    QList<QByteArray> pending{top};
    while (!pending.isEmpty()) {
        const QByteArray folder = pending.takeLast();
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            continue;
        while (const dirent *e = ::readdir(dir)) {
            if (isDotOrDotDot(e->d_name))
                continue;
            if ((++visited & 255) == 0 && control.isCancelled()) {
                ::closedir(dir);
                return sum;
            }
            if (e->d_type == DT_DIR) {
                pending.append(childBytes(folder, e->d_name));
                continue;
            }
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile: the copy finds out for itself
            if (S_ISDIR(st.st_mode))
                pending.append(childBytes(folder, e->d_name));
            else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
                sum += st.st_size;
        }
        ::closedir(dir);
    }
    return sum;
}

// Not errno values: outcomes of a move's last step, removing what it copied, and of a
// move over an item that holds the source.
constexpr int leftNewItems = -100;
constexpr int copyNotWhole = -101;
constexpr int replacesItsHolder = -102;

QString describe(int error)
{
    if (error == CopyEngine::unsupportedType)
        return L10n::tr(QStringLiteral("los sockets y los dispositivos no pueden copiarse"),
                        QStringLiteral("sockets and device files cannot be copied"));
    if (error == CopyEngine::sourceChanged)
        return L10n::tr(QStringLiteral("cambió mientras se copiaba"),
                        QStringLiteral("changed while it was being copied"));
    if (error == leftNewItems)
        return L10n::tr(QStringLiteral("se dejó en su sitio con los elementos que aparecieron en "
                                       "él durante el traslado"),
                        QStringLiteral("kept in place with the items that appeared in it during "
                                       "the move"));
    if (error == copyNotWhole)
        return L10n::tr(QStringLiteral("se conservó en el origen: su copia en el destino no está "
                                       "completa"),
                        QStringLiteral("kept at its source: its copy at the destination is not "
                                       "complete"));
    if (error == replacesItsHolder)
        return L10n::tr(QStringLiteral("no puede reemplazar a la carpeta que lo contiene"),
                        QStringLiteral("it cannot replace the folder that holds it"));
    return errnoDescription(error);
}

// Whether name is one of our hidden temporaries: a prefix of ours and a UUID, nothing
// else, so that no item of the user's is ever taken for one.
bool isOwnTemporary(const char *name)
{
    for (const char *prefix : {replacePrefix, CopyEngine::partialPrefix}) {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) == 0)
            return !QUuid::fromString(QLatin1String(name + length)).isNull()
                   && std::strlen(name + length) == 36;
    }
    return false;
}

// Sweeps folder once per process: a task writing there may find what a killed run left.
void sweepOnce(const QString &folder)
{
    static OncePerKey swept;
    if (swept.claim(folder))
        sweepStaleTemporaries(folder);
}

QString freshTemporaryPath(const QString &folder, const char *prefix = replacePrefix)
{
    return childPath(folder, QLatin1String(prefix)
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

bool exchangeRefused(int error)
{
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS || error == ENOTSUP;
}

// What became of a replacement. With `error` set the new item did not take the place
// and is still where it was. A non-empty `stranded` is the path where the old item
// stayed: it could not be removed after the replacement (error 0), or not be put back
// after a failed one; `strandedError` says why.
struct Replacement {
    int error = 0;
    QString stranded;
    int strandedError = 0;
};

QString strandedLine(const QString &name, const Replacement &r)
{
    const QString why = describe(r.strandedError);
    const QString text =
        r.error ? L10n::tr(QStringLiteral("el elemento anterior no pudo restituirse y sigue en "
                                          "«%1» (%2)"),
                           QStringLiteral("the old item could not be put back and remains at "
                                          "“%1” (%2)"))
                : L10n::tr(QStringLiteral("el elemento anterior no pudo eliminarse y sigue en "
                                          "«%1» (%2)"),
                           QStringLiteral("the old item could not be removed and remains at "
                                          "“%1” (%2)"));
    return itemError(name, text.arg(PathCodec::displayName(r.stranded), why));
}

// Puts the complete item at `incoming` (a copy prepared under a hidden name, or the source
// of a move within one volume) in the place of `existing`: an atomic exchange, then the
// old item, now at `incoming`'s path, is removed. Where the file system refuses exchanges,
// the old item is first renamed aside in `folder`, the new one renamed in, and the old one
// put back if that fails; there is then a moment with nothing at the name, but at no time
// is either item lost, and the incoming item never passes through a hidden name. The old
// item is the user's: its folders are removed as they are, never opened up by changing
// their permissions.
Replacement replaceItem(CopyEngine &engine, const QString &incoming, const QString &existing,
                        const QString &folder)
{
    Replacement r;
    r.error = engine.exchange(incoming, existing);
    if (r.error == 0) {
        if ((r.strandedError = engine.removeTree(incoming, false)))
            r.stranded = incoming;
        return r;
    }
    if (!exchangeRefused(r.error))
        return r;
    const QString aside = freshTemporaryPath(folder);
    if ((r.error = engine.renameNoReplace(existing, aside)))
        return r;
    if ((r.error = engine.renameNoReplace(incoming, existing))) {
        if ((r.strandedError = engine.renameNoReplace(aside, existing)))
            r.stranded = aside;
        return r;
    }
    if ((r.strandedError = engine.removeTree(aside, false)))
        r.stranded = aside;
    return r;
}

// A source item a move has copied, as it was when copied.
struct CopiedSource {
    QString path;
    mode_t type; // S_IFMT bits
    FileStamp stamp; // of a file; a folder's own is not compared
};

// Whether the copy of a source stands at copyPath: there, of the same kind and, but for a
// folder, of the same size. Another program, or another run that took the copy's hidden
// folder for abandoned, may have taken entries out of it before it was put in place.
bool copyStandsWhole(const CopiedSource &item, const QString &copyPath)
{
    struct stat st;
    return ::lstat(PathCodec::encode(copyPath).constData(), &st) == 0
           && (st.st_mode & S_IFMT) == item.type
           && (item.type == S_IFDIR || st.st_size == item.stamp.size);
}

// Removes the sources a move copied, deepest first, and returns the first failure; the
// source sourceRoot was copied to copyRoot, where its copy now stands. A source whose copy
// is not whole there stays, as does a file that changed since its copy and a folder that
// is not empty: whatever appeared in the source meanwhile was not copied and must not be
// lost.
int removeCopiedSources(const std::vector<CopiedSource> &copied, const QString &sourceRoot,
                        const QString &copyRoot)
{
    // Removing one name of a file that has several sets the others' link count and
    // status-change time. For such a file, what it was when each name was copied and what
    // our removal left of it, read on the file itself: a later name of it passes when it
    // shows exactly that, so a change by anyone else between the removals still shows.
    struct Unlinked {
        FileStamp copied;
        FileStamp left;
    };
    std::map<std::pair<quint64, quint64>, Unlinked> unlinked;
    int first = 0;
    for (const CopiedSource &item : copied) {
        const QByteArray p = PathCodec::encode(item.path);
        int err = 0;
        if (!copyStandsWhole(item, copyRoot + item.path.mid(sourceRoot.size()))) {
            err = copyNotWhole;
        } else if (item.type == S_IFDIR) {
            if (::rmdir(p.constData()) != 0)
                err = errno == ENOTEMPTY || errno == EEXIST ? leftNewItems : errno;
        } else {
            const std::optional<FileStamp> now = FileStamp::ofItem(item.path);
            const auto key = now ? std::pair(now->device, now->inode) : std::pair(0ull, 0ull);
            const auto earlier = now ? unlinked.find(key) : unlinked.end();
            if (!now)
                err = errno;
            else if (earlier == unlinked.end()
                         ? *now != item.stamp
                         : item.stamp != earlier->second.copied || *now != earlier->second.left)
                err = CopyEngine::sourceChanged;
            else if (now->links <= 1) {
                if (::unlink(p.constData()) != 0)
                    err = errno;
            } else {
                const int held = ::open(p.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
                if (held < 0 || ::unlink(p.constData()) != 0) {
                    err = errno;
                } else if (const std::optional<FileStamp> left = FileStamp::ofDescriptor(held)) {
                    unlinked[key] = {item.stamp, *left};
                }
                if (held >= 0)
                    ::close(held);
            }
        }
        if (err && !first)
            first = err;
    }
    return first;
}

struct Context {
    Context(TransferControl &c, const Reporter &r) : control(c), report(r) {}
    TransferControl &control;
    const Reporter &report;
    CopyEngine &engine = CopyEngine::shared();
    // What the engine learns of the folders this task makes; it ends with the task.
    CopyEngine::Run run;
    qint64 completedBase = 0;
    QString currentName;
    // The hidden names of the folders this task made for its sources' copies: meeting one
    // in a source means the copy reached its own output (a destination inside the source
    // by a way no path check can see). Everything else it made lies inside them.
    QSet<QByteArray> outputNames;
    bool reachedOwnOutput = false;
    qint64 lastFileBytes = 0; // what the status callback last saw of the current file
    CopyEngine::StatusCallback status;
    // In a move between file systems: the sources copied so far, children before their
    // folder, which is the order they may be removed in.
    std::vector<CopiedSource> *copiedSources = nullptr;
    // Whether the copy goes into a folder this task made under a hidden name.
    bool hidden = false;
    // Where folder listings are read; each listing is read whole before its entries are
    // copied, so one serves every folder of the task.
    std::vector<char> listingBuffer = std::vector<char>(64 * 1024);
    // The hidden folder being filled, kept warm (keepWarm), and since when it is.
    QString warmFolder;
    QElapsedTimer warmSince;
};

// A sweep (of another process, on another machine of a share too) goes by the change time
// of a hidden folder, which moves, by the file system's own clock, whenever an entry is
// made or removed right inside it. A copy deep down a large tree touches none there for
// long, and a paused one none at all, so the worker does so now and then. A day, the age
// a sweep waits for, is far beyond these minutes; a run held longer (a machine asleep, a
// share that stopped answering) finds its folder gone and fails without placing it.
constexpr qint64 keepWarmMs = 10 * 60 * 1000;

void keepWarm(Context &ctx)
{
    if (ctx.warmFolder.isEmpty() || ctx.warmSince.elapsed() < keepWarmMs)
        return;
    ctx.warmSince.start();
    const QByteArray mark = PathCodec::encode(
        freshTemporaryPath(ctx.warmFolder, CopyEngine::partialPrefix));
    if (::mkdir(mark.constData(), 0700) == 0)
        ::rmdir(mark.constData());
}

int copyNonFolder(Context &ctx, const QString &source, const QString &target, bool &created,
                  unsigned char knownType)
{
    ctx.currentName = lastComponent(source);
    ctx.lastFileBytes = 0;
    struct stat before;
    if (ctx.copiedSources && ::lstat(PathCodec::encode(source).constData(), &before) != 0)
        return errno;
    if (const int err = ctx.hidden ? ctx.engine.copyItemIntoHiddenFolder(source, target, knownType,
                                                                         ctx.status, ctx.run)
                                   : ctx.engine.copyItem(source, target, ctx.status))
        return err;
    created = true;
    if (ctx.copiedSources)
        ctx.copiedSources->push_back(
            {source, mode_t(before.st_mode & S_IFMT), FileStamp::of(before)});
    ctx.completedBase += ctx.lastFileBytes;
    ctx.report(ctx.completedBase, ctx.currentName);
    keepWarm(ctx);
    return 0;
}

// Reads the entries of the folder open as fd, but "." and "..", into children.
int readListing(Context &ctx, int fd, Listing &children)
{
    char *buffer = ctx.listingBuffer.data();
    while (true) {
        const ssize_t got = ::getdents64(fd, buffer, ctx.listingBuffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
            if (!isDotOrDotDot(entry->d_name))
                appendEntry(children, entry->d_type, entry->d_name);
            at += entry->d_reclen;
        }
    }
}

// Copies one item, a folder with everything inside. `created` tells whether an item
// now stands at target that this call made (the caller removes it on failure).
// `knownType` is the directory entry's type when the listing told it (DT_UNKNOWN if not):
// an entry known not to be a folder goes to the engine without another stat.
int copyRecursive(Context &ctx, const QString &source, const QString &target, bool &created,
                  unsigned char knownType = DT_UNKNOWN)
{
    created = false;
    if (ctx.control.isCancelled())
        return ECANCELED;
    if (knownType != DT_UNKNOWN && knownType != DT_DIR)
        return copyNonFolder(ctx, source, target, created, knownType);
    // A folder is listed at its turn, through what was opened: the copy takes what it
    // holds now, and a link put in its place is never followed.
    const int fd = ::open(PathCodec::encode(source).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOTDIR && errno != ELOOP)
            return errno;
        // Not a folder: what the listing said a folder has since been replaced.
        if (knownType == DT_DIR)
            return CopyEngine::sourceChanged;
        return copyNonFolder(ctx, source, target, created, DT_UNKNOWN);
    }
    Listing children;
    int err = ctx.engine.createFolder(target, ctx.run);
    if (!err) {
        created = true;
        err = readListing(ctx, fd, children);
    }
    ::close(fd);
    if (err)
        return err;
    if ((err = forEachEntry(children, [&](unsigned char type, const char *name, qsizetype length) {
             if (ctx.outputNames.contains(QByteArray::fromRawData(name, length))) {
                 ctx.reachedOwnOutput = true;
                 return ELOOP;
             }
             const QString child = PathCodec::decode(name, length);
             bool childCreated = false;
             return copyRecursive(ctx, childPath(source, child), childPath(target, child),
                                  childCreated, type);
         })))
        return err;
    ctx.engine.copyFolderMetadata(source, target, ctx.run);
    if (ctx.copiedSources)
        ctx.copiedSources->push_back({source, S_IFDIR, {}});
    return 0;
}

} // namespace

void sweepStaleTemporaries(const QString &folder, qint64 minimumAge)
{
    QList<QByteArray> ours;
    if (DIR *dir = ::opendir(PathCodec::encode(folder).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (isOwnTemporary(entry->d_name))
                ours << QByteArray(entry->d_name);
        }
        ::closedir(dir);
    }
    if (ours.isEmpty())
        return;
    // Ages go by the clock of the file system that holds the folder (a share's server's,
    // which may be days away from ours): the change time of a file made there just now.
    const QByteArray probe = PathCodec::encode(
        freshTemporaryPath(folder, CopyEngine::partialPrefix));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return;
    struct stat now;
    const bool timed = ::fstat(fd, &now) == 0;
    ::close(fd);
    ::unlink(probe.constData());
    if (!timed)
        return;
    const time_t limit = now.st_ctime - time_t(minimumAge);
    CopyEngine &engine = CopyEngine::shared();
    for (const QByteArray &name : ours) {
        const QString path = childPath(folder, PathCodec::decode(name));
        struct stat st;
        if (::lstat(PathCodec::encode(path).constData(), &st) != 0 || st.st_ctime >= limit)
            continue;
        // Taken from its name before anything in it goes: a run that was only held comes
        // back to find its temporary gone and fails, instead of putting in place what is
        // left of it. A partial folder is a copy of ours throughout; a replaced item is the
        // user's, and keeps its kind of name should this sweep be cut short.
        const bool partial = name.startsWith(CopyEngine::partialPrefix);
        const QString claimed = freshTemporaryPath(folder, partial ? CopyEngine::partialPrefix
                                                                   : replacePrefix);
        if (engine.renameNoReplace(path, claimed) == 0)
            engine.removeTree(claimed, partial);
    }
}

QString intoItselfLine(const QString &name)
{
    const QString shown = PathCodec::displayName(name);
    return L10n::isSpanish()
               ? QStringLiteral("«%1» no puede copiarse dentro de sí mismo.").arg(shown)
               : QStringLiteral("“%1” cannot be copied into itself.").arg(shown);
}

qint64 totalSize(const QList<QUrl> &sources, const TransferControl &control)
{
    qint64 sum = 0;
    for (const QUrl &url : sources) {
        if (control.isCancelled())
            break;
        sum += itemSize(withoutTrailingSlashes(PathCodec::fromUrl(url)), control);
    }
    return sum;
}

QStringList execute(const QList<QUrl> &sources, const QUrl &destination, bool move,
                    TransferControl &control, std::optional<ConflictResolution> conflictPreset,
                    const Reporter &report, const ReplaceGuard &replaceGuard,
                    const ConflictArbiter::Prompter &prompter)
{
    Context ctx(control, report);
    ctx.status = [&ctx](qint64 copiedOfFile) {
        ctx.lastFileBytes = copiedOfFile;
        if (ctx.control.isCancelled())
            return false;
        while (ctx.control.isPaused() && !ctx.control.isCancelled()) {
            QThread::msleep(100);
            keepWarm(ctx);
        }
        if (ctx.control.isCancelled())
            return false;
        ctx.report(ctx.completedBase + copiedOfFile, ctx.currentName);
        keepWarm(ctx);
        return true;
    };
    CopyEngine &engine = ctx.engine;
    ConflictArbiter arbiter(conflictPreset, replaceGuard, prompter);
    QStringList errors;
    const QString destPath = withoutTrailingSlashes(PathCodec::fromUrl(destination));
    const QString destName = lastComponent(destPath);
    const std::optional<Identity> destIdentity = identityOf(destPath, true);
    sweepOnce(destPath);

    auto countAsDone = [&](const QString &path, const QString &name) {
        ctx.completedBase += itemSize(path, control);
        report(ctx.completedBase, name);
    };

    for (const QUrl &url : sources) {
        if (control.isCancelled())
            break;
        const QString source = withoutTrailingSlashes(PathCodec::fromUrl(url));
        const QString name = lastComponent(source);
        struct stat st;
        if (::lstat(PathCodec::encode(source).constData(), &st) != 0) {
            errors << itemError(name, describe(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode) && destIdentity
            && isInside(Identity{st.st_dev, st.st_ino}, destPath)) {
            errors << intoItselfLine(name);
            continue;
        }

        QString target = childPath(destPath, name);
        QString replacing;
        // A free name can be taken by another program before we create under it; the
        // item then goes to the next free name instead of failing.
        bool freeName = false;
        if (destIdentity && identityOf(parentOf(source), true) == destIdentity) {
            if (move) {
                countAsDone(source, name);
                continue;
            }
            target = FileOperations::uniqueDestination(name, destPath);
            freeName = true;
        } else if (FileOperations::itemExists(target)) {
            switch (arbiter.resolve(name, destName, target)) {
            case ConflictResolution::skip:
                control.noteSkipped();
                countAsDone(source, name);
                continue;
            case ConflictResolution::keepBoth:
                target = FileOperations::uniqueDestination(name, destPath);
                freeName = true;
                break;
            case ConflictResolution::replace:
                replacing = target;
                target = freshTemporaryPath(destPath);
                break;
            }
            if (control.isCancelled())
                break;
        }

        if (move) {
            // A rename (or an exchange) is tried first: the kernel, not a device number,
            // knows whether two paths share a file system (bind mounts do not).
            const qint64 size = itemSize(source, control);
            int err = 0;
            if (replacing.isEmpty()) {
                err = engine.renameNoReplace(source, target);
                for (int tries = 0; err == EEXIST && freeName && tries < maxFreeNameTries;
                     ++tries) {
                    target = FileOperations::uniqueDestination(name, destPath);
                    err = engine.renameNoReplace(source, target);
                }
            } else if (const auto holder = identityOf(replacing, false);
                       holder && isInside(*holder, parentOf(source))) {
                // No single exchange puts an item in the place of a folder it lies in.
                errors << itemError(name, describe(replacesItsHolder));
                continue;
            } else {
                // The source itself takes the old item's place: never under a hidden name,
                // it stands where the user sees it whenever the move is cut short.
                const Replacement r = replaceItem(engine, source, replacing, destPath);
                if (!r.stranded.isEmpty()) {
                    errors << strandedLine(name, r);
                    continue;
                }
                err = r.error;
            }
            if (err == 0) {
                ctx.completedBase += size;
                report(ctx.completedBase, name);
                continue;
            }
            if (err != EXDEV) {
                errors << itemError(name, describe(err));
                continue;
            }
        }

        std::vector<CopiedSource> copiedSources;
        ctx.copiedSources = move ? &copiedSources : nullptr;
        bool created = false;
        int err = 0;
        if (S_ISDIR(st.st_mode)) {
            // A folder is made whole under a hidden name, where its files are written
            // under their own names, and then renamed into place without replacing. A
            // replacement is already prepared under a hidden name.
            const QString finalTarget = target;
            if (replacing.isEmpty())
                target = freshTemporaryPath(destPath, CopyEngine::partialPrefix);
            ctx.hidden = true;
            ctx.outputNames.insert(PathCodec::encode(lastComponent(target)));
            ctx.warmFolder = target;
            ctx.warmSince.start();
            err = copyRecursive(ctx, source, target, created);
            ctx.hidden = false;
            ctx.warmFolder.clear();
            if (!err && replacing.isEmpty()) {
                QString placed = finalTarget;
                err = engine.renameNoReplace(target, placed);
                for (int tries = 0; err == EEXIST && freeName && tries < maxFreeNameTries;
                     ++tries) {
                    placed = FileOperations::uniqueDestination(name, destPath);
                    err = engine.renameNoReplace(target, placed);
                }
                if (!err)
                    target = placed;
            }
        } else {
            err = copyRecursive(ctx, source, target, created);
            for (int tries = 0; err == EEXIST && !created && freeName && tries < maxFreeNameTries;
                 ++tries) {
                copiedSources.clear();
                target = FileOperations::uniqueDestination(name, destPath);
                err = copyRecursive(ctx, source, target, created);
            }
        }
        const bool cancelled = err == ECANCELED || control.isCancelled();
        if (err || cancelled) {
            if (created)
                engine.removeTree(target, true);
            if (cancelled)
                break;
            errors << (ctx.reachedOwnOutput ? intoItselfLine(name)
                                            : itemError(name, describe(err)));
            ctx.reachedOwnOutput = false;
            continue;
        }
        if (!replacing.isEmpty()) {
            const Replacement r = replaceItem(engine, target, replacing, destPath);
            if (!r.stranded.isEmpty())
                errors << strandedLine(name, r);
            if (r.error) {
                engine.removeTree(target, true);
                if (r.stranded.isEmpty())
                    errors << itemError(name, describe(r.error));
                continue;
            }
        }
        if (move) {
            // Only now is the copy complete; a source that cannot go keeps the copy.
            if ((err = removeCopiedSources(copiedSources, source,
                                           replacing.isEmpty() ? target : replacing)))
                errors << itemError(name, describe(err));
        }
    }
    return errors;
}

} // namespace TransferWorker
