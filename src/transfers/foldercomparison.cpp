/*
 * Compares two folder trees and queues the copies that a chosen direction needs. compare walks
 * both sides with scanTree into maps from relative encoded path to Entry, and diff turns the two
 * maps into sorted rows. From those rows paths picks the topmost items in the wanted states, and
 * copy groups them by parent folder and enqueues up to two tasks for each group. Replacements
 * carry a guard that checks whether the destination item is still what the walk saw. The stop flag
 * is polled before each folder is opened.
 */
#include "transfers/foldercomparison.h"

#include "model/directorylisting.h"
#include "model/l10n.h"
#include "platform/pathcodec.h"

#include <QCollatorSortKey>
#include <QMap>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <system_error>
#include <vector>

namespace FolderComparison {

namespace {

// Two files of one size count as equal up to and including this distance, which covers file
// systems that keep times in steps of 2 seconds, such as FAT.
constexpr qint64 sameTimeWindowNs = 2'000'000'000;

qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

Entry entryOf(const struct stat &st)
{
    // A folder's st_size depends on the file system, so it is set to 0 and cannot make two folders
    // look different.
    const bool folder = S_ISDIR(st.st_mode);
    return {folder ? 0 : qint64(st.st_size), modifiedNs(st), folder};
}

bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

QString join(const QString &folder, const QString &relative)
{
    if (relative.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + relative
                                             : folder + QLatin1Char('/') + relative;
}

QString parentOf(const QString &relative)
{
    // “a/b/c” gives “a/b”, and “a” gives an empty string, which stands for the compared folder
    // itself and ends the climb in paths.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

// Code points of s, a surrogate pair as one, a lone surrogate (an escaped byte) as itself.
std::vector<char32_t> codePoints(const QString &s)
{
    std::vector<char32_t> out;
    out.reserve(size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, s.at(i + 1)));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

// Makes every missing folder of relative below base; failures are left to the copy.
void makeFolders(const QString &base, const QString &relative)
{
    QString path = base;
    for (const QString &component : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = join(path, component);
        ::mkdir(PathCodec::encode(path).constData(), 0777);
    }
}

} // namespace

Tree scanTree(const QString &folder, const std::atomic<bool> *stop)
{
    Tree tree;
    QByteArray root = PathCodec::encode(folder);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    // Folders wait on a stack and are opened one at a time, so deep trees never hold
    // more than one descriptor.
    std::vector<QByteArray> pending{QByteArray()};
    while (!pending.empty() && !stopped(stop)) {
        const QByteArray relative = std::move(pending.back());
        pending.pop_back();
        QByteArray full = root;
        if (!relative.isEmpty()) {
            if (!full.endsWith('/'))
                full += '/';
            full += relative;
        }
        // The compared folder itself may be reached through a link; nothing under it is.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC
                          | (relative.isEmpty() ? 0 : O_NOFOLLOW);
        const int fd = ::open(full.constData(), flags);
        DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            // fdopendir takes over the descriptor only when it succeeds; then closedir closes it,
            // and otherwise it must be closed here.
            if (fd >= 0)
                ::close(fd);
            ++tree.unreadable;
            continue;
        }
        const QByteArray prefix = relative.isEmpty() ? QByteArray() : relative + '/';
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared here and before each further call, since other calls in the loop may leave
        // a value in it.
        errno = 0;
        while (const dirent *e = ::readdir(dir)) {
            const char *name = e->d_name;
            if ((name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                || std::strcmp(name, ".DS_Store") == 0) {
                errno = 0;
                continue;
            }
            QByteArray path = prefix + name;
            struct stat st;
            // Links are not followed, so a link to a folder is no directory here and is never
            // walked.
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since the listing: not an item of this side any more.
                if (errno != ENOENT) {
                    // The name exists but its data cannot be read. An empty Entry keeps the path
                    // on this side, so diff does not take it for missing here and report it as
                    // only on the other side.
                    ++tree.unreadable;
                    tree.entries.insert(path, Entry{});
                }
                errno = 0;
                continue;
            }
            const Entry entry = entryOf(st);
            tree.entries.insert(path, entry);
            if (entry.isDirectory)
                pending.push_back(std::move(path));
            errno = 0;
        }
        if (errno != 0)
            ++tree.unreadable;
        ::closedir(dir);
    }
    return tree;
}

QList<DiffRow> diff(const Tree &left, const Tree &right)
{
    QList<DiffRow> rows;
    for (auto it = left.entries.cbegin(); it != left.entries.cend(); ++it) {
        const Entry &l = it.value();
        const auto other = right.entries.constFind(it.key());
        if (other == right.entries.cend()) {
            rows.append({PathCodec::decode(it.key()), DiffState::onlyLeft, l, std::nullopt});
            continue;
        }
        const Entry &r = other.value();
        bool differs = false;
        // Two folders never differ here, since their contents have rows of their own; a file
        // against a folder always does. Files of equal size with times 1.5 s apart give no row,
        // and 3 s apart give one.
        if (l.isDirectory != r.isDirectory)
            differs = true;
        else if (!l.isDirectory)
            differs = l.size != r.size || std::abs(l.modifiedNs - r.modifiedNs) > sameTimeWindowNs;
        if (differs)
            rows.append({PathCodec::decode(it.key()), DiffState::different, l, r});
    }
    for (auto it = right.entries.cbegin(); it != right.entries.cend(); ++it) {
        if (!left.entries.contains(it.key()))
            rows.append(
                {PathCodec::decode(it.key()), DiffState::onlyRight, std::nullopt, it.value()});
    }

    // The hash gives no order of its own; the code-point order first makes the sort's
    // ties (paths the collation counts as equal) come out the same on every run.
    std::sort(rows.begin(), rows.end(),
              [](const DiffRow &a, const DiffRow &b) { return plainLess(a.path, b.path); });
    QCollator &collator = DirectoryListing::nameCollator();
    // Keys are made once per row, and the sort moves only indices, so keys[i] keeps belonging to
    // rows[i].
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(rows.size()));
    for (const DiffRow &row : rows)
        keys.push_back(collator.sortKey(PathCodec::displayName(row.path)));
    std::vector<qsizetype> order(size_t(rows.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
    });
    QList<DiffRow> sorted;
    sorted.reserve(rows.size());
    for (qsizetype i : order)
        sorted.append(std::move(rows[i]));
    return sorted;
}

Result compare(const QString &leftFolder, const QString &rightFolder, const std::atomic<bool> *stop)
{
    // The two sides are walked side by side: each waits mostly on its own metadata. Without
    // a thread for the second walk, they are walked one after the other.
    std::future<Tree> leftWalk;
    try {
        // The captured references stay good even if the walk below throws, because the destructor
        // of a future from std::async waits for its thread.
        leftWalk = std::async(std::launch::async, [&] { return scanTree(leftFolder, stop); });
    } catch (const std::system_error &) {
    }
    const Tree right = scanTree(rightFolder, stop);
    const Tree left = leftWalk.valid() ? leftWalk.get() : scanTree(leftFolder, stop);
    Result result;
    // Half-walked trees would show items as missing that were just not reached, so their rows are
    // never made.
    if (stopped(stop)) {
        result.stopped = true;
        return result;
    }
    result.unreadable = left.unreadable + right.unreadable;
    result.rows = diff(left, right);
    return result;
}

QString summary(const Result &result)
{
    const qsizetype n = result.rows.size();
    const int u = result.unreadable;
    if (n == 0 && u == 0)
        return L10n::tr(QStringLiteral("Los dos paneles están sincronizados."),
                        QStringLiteral("Both panes are in sync."));
    const QString differences = QString::number(n)
                                + L10n::tr(QStringLiteral(" diferencias"),
                                           QStringLiteral(" differences"));
    if (u == 0)
        return differences;
    const QString unread = u == 1 ? L10n::tr(QStringLiteral("1 elemento no se pudo leer"),
                                             QStringLiteral("1 item could not be read"))
                                  : L10n::tr(QStringLiteral("%1 elementos no se pudieron leer"),
                                             QStringLiteral("%1 items could not be read"))
                                        .arg(u);
    // With 3 differences and 1 unreadable item the text reads “3 differences; 1 item could not be
    // read”. With no difference only the second part is shown, so the panes are not called in
    // sync.
    return n == 0 ? unread : differences + QStringLiteral("; ") + unread;
}

bool plainLess(const QString &a, const QString &b)
{
    // Names holding escaped bytes are not text to compose.
    const QString ca = PathCodec::hasEscapes(a) ? a : a.normalized(QString::NormalizationForm_C);
    const QString cb = PathCodec::hasEscapes(b) ? b : b.normalized(QString::NormalizationForm_C);
    // By UTF-16 units U+1F600, stored as D83D DE00, would come before U+FB01; by code points it
    // comes after.
    const std::vector<char32_t> pa = codePoints(ca), pb = codePoints(cb);
    return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

QStringList paths(const QList<DiffRow> &rows, const QList<DiffState> &states)
{
    QSet<QString> chosen;
    for (const DiffRow &row : rows) {
        if (states.contains(row.state))
            chosen.insert(row.path);
    }
    QStringList kept;
    for (const QString &path : std::as_const(chosen)) {
        bool underAnother = false;
        // Climbs through the ancestors up to the compared folder. With “a”, “a/b” and “c/d”
        // chosen, “a/b” is dropped because copying “a” brings it along, while “c/d” stays, as “c”
        // is not chosen.
        for (QString up = parentOf(path); !up.isEmpty(); up = parentOf(up)) {
            if (chosen.contains(up)) {
                underAnother = true;
                break;
            }
        }
        if (!underAnother)
            kept.append(path);
    }
    std::sort(kept.begin(), kept.end(), plainLess);
    return kept;
}

bool stillMatches(const QString &path, const Entry &seen)
{
    struct stat st;
    if (::lstat(PathCodec::encode(path).constData(), &st) != 0)
        return false;
    return entryOf(st) == seen;
}

void copy(const QList<DiffRow> &rows, const QStringList &selected, const QString &fromFolder,
          const QString &toFolder, DiffState missingState, const Enqueue &enqueue)
{
    QHash<QString, const DiffRow *> byPath;
    for (const DiffRow &row : rows)
        byPath.insert(row.path, &row);
    const bool toRight = missingState == DiffState::onlyLeft;

    QMap<QString, QStringList> groups; // parent folder -> paths, in selected order
    // One task has one destination folder, so items are grouped by parent: “a/x” and “a/y” share a
    // task into “a”, and “z”, with an empty parent, goes to toFolder itself.
    for (const QString &path : selected)
        groups[parentOf(path)].append(path);
    QStringList folders = groups.keys();
    std::sort(folders.begin(), folders.end(), plainLess);

    for (const QString &folder : std::as_const(folders)) {
        const QString destination = join(toFolder, folder);
        // Comes before either task is queued, so that a destination folder removed since the walk
        // is made again for both.
        makeFolders(toFolder, folder);
        QList<QUrl> replaced, missing;
        QHash<QString, Entry> seen; // name -> the destination item the comparison saw
        for (const QString &path : groups.value(folder)) {
            const DiffRow *row = byPath.value(path);
            if (!row)
                continue;
            const QUrl source = PathCodec::toUrl(join(fromFolder, path));
            if (row->state == DiffState::different) {
                replaced.append(source);
                // The guard needs the entry of the receiving side. Names alone serve as keys
                // because all paths of a group share one parent.
                if (const auto &entry = toRight ? row->right : row->left)
                    seen.insert(FileOperations::lastPathComponent(path), *entry);
            } else if (row->state == missingState) {
                missing.append(source);
            }
        }
        const QUrl destinationURL = PathCodec::toUrl(destination);
        if (!replaced.isEmpty()) {
            // seen is captured by value because the guard runs on the transfer thread and may
            // outlast this call. A target that is unknown, gone or changed gives false.
            ReplaceGuard guard = [seen](const QString &target) {
                const auto it = seen.constFind(FileOperations::lastPathComponent(target));
                return it != seen.cend() && stillMatches(target, it.value());
            };
            enqueue(FileOperations::Kind::copy, replaced, destinationURL,
                    ConflictResolution::replace, std::move(guard));
        }
        // These had nothing at the destination when it was walked, so there is no preset: an item
        // that has appeared there since leads to a question.
        if (!missing.isEmpty())
            enqueue(FileOperations::Kind::copy, missing, destinationURL, std::nullopt, {});
    }
}

} // namespace FolderComparison
