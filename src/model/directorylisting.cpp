#include "model/directorylisting.h"

#include "model/entrynames.h"
#include "model/fileoperations.h"
#include "model/namesortkeys.h"
#include "platform/pathcodec.h"

#include <QCollator>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace DirectoryListing {

namespace {

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

void walkTree(int fd, const QString &folder, const QByteArray &nativeFolder,
              const QString &relative, bool showHidden, bool withLabels, int limit,
              QList<FileItem> &out)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (out.size() < limit) {
        const struct dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (isDotOrDotDot(name) || (!showHidden && name[0] == '.'))
            continue;
        std::optional<FileItem> item = FileItem::fromEntry(fd, folder, nativeFolder, name,
                                                           withLabels);
        if (!item)
            continue;
        if (!relative.isEmpty())
            item->setDisplayName(relative + item->displayName());
        const bool descend = item->isDirectory && !item->isSymlink;
        out.append(std::move(*item));
        if (!descend)
            continue;
        const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        const FileItem &added = out.constLast();
        walkTree(child, folder + added.name + QLatin1Char('/'), nativeFolder + name + '/',
                 added.displayName() + QLatin1Char('/'), showHidden, withLabels, limit, out);
    }
    ::closedir(dir);
}

// Numeric, case-insensitive ICU collation in the user's locale. The C/POSIX locale has
// no collation rules of its own (Qt would compare code points), so it borrows English's.
QCollator &collator()
{
    thread_local QCollator c = [] {
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return c;
}

QString fold(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    }
    return bare.toCaseFolded().normalized(QString::NormalizationForm_C);
}

QStringList clusters(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

// Latin letters, digits and punctuation below U+0250 fold to one character each, and
// each of them is a grapheme cluster of its own (no combining marks among them), so a
// name made of them is matched character by character through this table. 0 marks a
// character that folds to more than one (such as ß) or is a line break.
constexpr char16_t simpleLimit = 0x250;

const char16_t *simpleFolds()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(simpleLimit, 0);
        for (char16_t c = 1; c < simpleLimit; ++c) {
            if (c == u'\r' || c == u'\n')
                continue; // CR LF is one cluster
            const QString folded = fold(QString(QChar(c)));
            if (folded.size() == 1)
                t[c] = folded.at(0).unicode();
        }
        return t;
    }();
    return table.data();
}

// The name folded through the table; false when some character is not in it.
bool foldSimple(const QString &text, QString &out)
{
    const char16_t *table = simpleFolds();
    out.resize(text.size());
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = src[i];
        if (c >= simpleLimit || !table[c])
            return false;
        dst[i] = table[c];
    }
    return true;
}

constexpr int maxThreads = 4;

// How many threads share work over n items: threads pay only on large listings.
int threadsFor(qsizetype n)
{
    return n < 4000 ? 1 : std::clamp(int(std::thread::hardware_concurrency()), 1, maxThreads);
}

// The threads that share a listing's work with the caller: always the same few, never
// new ones per listing. glibc gives each thread its own allocation arena, so the records'
// names and the sort's keys land in the arenas of the threads that made them; threads made
// afresh for each listing could be handed other arenas than those holding what the last
// listing freed, and a reload would then keep the old listing's memory beside the new one.
QThreadPool &helperThreads()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(maxThreads - 1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// Runs each task, the first here and the others on the helper threads; returns when all
// are done. A task no helper has taken yet when the caller is done with its own (the
// helpers busy with another caller's work) runs here instead, so callers never wait on
// each other.
void runTogether(std::vector<std::function<void()>> &tasks)
{
    struct Shared {
        explicit Shared(size_t count) : claimed(count), pending(count) {}
        std::vector<std::atomic<bool>> claimed;
        std::mutex lock;
        std::condition_variable done;
        size_t pending;
    };
    if (tasks.empty())
        return;
    auto shared = std::make_shared<Shared>(tasks.size());
    auto runIfUnclaimed = [&tasks](Shared &state, size_t t) {
        if (state.claimed[t].exchange(true))
            return;
        tasks[t]();
        const std::lock_guard<std::mutex> hold(state.lock);
        if (--state.pending == 0)
            state.done.notify_all();
    };
    // A helper that comes to a task after the caller took it back touches only the shared
    // state, which it keeps alive; the tasks are touched only by whoever claims them.
    for (size_t t = 1; t < tasks.size(); ++t)
        helperThreads().start([shared, t, runIfUnclaimed] { runIfUnclaimed(*shared, t); });
    for (size_t t = 0; t < tasks.size(); ++t)
        runIfUnclaimed(*shared, t);
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->done.wait(hold, [&] { return shared->pending == 0; });
}

// Runs work over [0, n) in a few contiguous ranges of chunkFor(n) items on as many
// threads; returns when all ranges are done.
qsizetype chunkFor(qsizetype n)
{
    const int threads = threadsFor(n);
    return std::max<qsizetype>(1, (n + threads - 1) / threads);
}

template <typename Work>
void inParallel(qsizetype n, Work &&work)
{
    const qsizetype chunk = chunkFor(n);
    std::vector<std::function<void()>> tasks;
    for (qsizetype from = 0; from < n; from += chunk)
        tasks.emplace_back([&work, from, to = std::min(n, from + chunk)] { work(from, to); });
    runTogether(tasks);
}

// A stable sort of order: its ranges are sorted on a few threads, then merged pairwise,
// the merges of one round also side by side. The same result as one std::stable_sort.
template <typename Less>
void sortInParallel(std::vector<qsizetype> &order, Less less)
{
    const qsizetype n = qsizetype(order.size());
    inParallel(n, [&](qsizetype from, qsizetype to) {
        std::stable_sort(order.begin() + from, order.begin() + to, less);
    });
    for (qsizetype width = chunkFor(n); width < n; width *= 2) {
        std::vector<std::function<void()>> merges;
        for (qsizetype from = 0; from + width < n; from += 2 * width) {
            const auto first = order.begin() + from, middle = first + width;
            const auto last = order.begin() + std::min(n, from + 2 * width);
            merges.emplace_back([=] { std::inplace_merge(first, middle, last, less); });
        }
        runTogether(merges);
    }
}

// Puts items (and marks, when there are any) in the given order (order[k] is the index
// of the item that goes to k) by following its cycles: no second array of records.
void permute(QList<FileItem> &items, std::vector<char> &marks, std::vector<qsizetype> &order)
{
    FileItem *data = items.data();
    const bool withMarks = !marks.empty();
    const qsizetype n = qsizetype(order.size());
    for (qsizetype start = 0; start < n; ++start) {
        if (order[size_t(start)] == start)
            continue;
        FileItem held = std::move(data[start]);
        const char heldMark = withMarks ? marks[size_t(start)] : 0;
        qsizetype at = start;
        for (;;) {
            const qsizetype from = order[size_t(at)];
            order[size_t(at)] = at;
            if (from == start) {
                data[at] = std::move(held);
                if (withMarks)
                    marks[size_t(at)] = heldMark;
                break;
            }
            data[at] = std::move(data[from]);
            if (withMarks)
                marks[size_t(at)] = marks[size_t(from)];
            at = from;
        }
    }
}

} // namespace

QString trimmedQuery(const QString &text)
{
    return FileOperations::trimBlanks(text);
}

QList<FileItem> listFolder(const QString &path, bool showHidden, bool withLabels)
{
    QList<FileItem> out;
    const int fd = ::open(PathCodec::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    // First the names (one cheap pass over the folder), then the records.
    EntryNames names;
    while (const struct dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (isDotOrDotDot(name) || (!showHidden && name[0] == '.'))
            continue;
        names.append(name);
    }
    const QString folder = withSlash(path);
    const QByteArray nativeFolder = PathCodec::encode(folder);
    const qsizetype n = names.size();
    // Reading a record is one or two system calls (status, label) that wait on the kernel's
    // path lookups; a large folder spreads them over a few threads. The caller still
    // gets the whole listing when this returns. Records go straight into the listing;
    // the few that could not be read (gone since the names were read) are squeezed out
    // afterwards.
    out.resize(n);
    FileItem *records = out.data();
    std::vector<char> found(size_t(n), 0);
    auto readRange = [&](qsizetype from, qsizetype to) {
        // Each thread hands its records a folder string of its own: one shared by all
        // would have every thread bump the same reference count for every record.
        const QString rangeFolder(folder.constData(), folder.size());
        names.forEach(from, to, [&](qsizetype i, const char *name) {
            std::optional<FileItem> record = FileItem::fromEntry(fd, rangeFolder, nativeFolder,
                                                                 name, withLabels);
            if (record) {
                records[i] = std::move(*record);
                found[size_t(i)] = 1;
            }
        });
    };
    inParallel(n, readRange);
    ::closedir(dir);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!found[size_t(i)])
            continue;
        if (kept != i)
            records[kept] = std::move(records[i]);
        ++kept;
    }
    out.resize(kept);
    return out;
}

QList<FileItem> listTree(const QString &path, bool showHidden, int limit, bool withLabels)
{
    QList<FileItem> out;
    const int fd = ::open(PathCodec::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    const QString folder = withSlash(path);
    walkTree(fd, folder, PathCodec::encode(folder), QString(), showHidden, withLabels, limit, out);
    return out;
}

void sortItems(QList<FileItem> &items, DirectoryModel::SortKey key, bool ascending,
               std::vector<char> *marks)
{
    const qsizetype n = items.size();
    if (n < 2)
        return;
    // The collator is consulted once per item to build its key; comparing keys is a
    // plain byte comparison. Building the keys is the costly part, so a large listing
    // shares it among a few threads. The keys live only for this sort.
    NameSortKeys names(n);
    std::vector<qint64> values(key == DirectoryModel::SortKey::name ? 0 : n);
    std::vector<char> isFolder(n);
    auto keysOf = [&](qsizetype from, qsizetype to) {
        names.build(items, from, to);
        for (qsizetype i = from; i < to; ++i) {
            const FileItem &item = items.at(i);
            isFolder[i] = item.isDirectory;
            if (key == DirectoryModel::SortKey::size)
                values[i] = item.size.value_or(-1);
            else if (key == DirectoryModel::SortKey::date)
                values[i] = item.modifiedMSecs();
        }
    };
    inParallel(n, keysOf);
    auto nameBefore = [&](qsizetype a, qsizetype b) {
        const int order = names.compare(a, b);
        return order != 0 ? order < 0 : items.at(a).name < items.at(b).name;
    };
    auto primary = [&](qsizetype a, qsizetype b) {
        if (key == DirectoryModel::SortKey::name)
            return nameBefore(a, b);
        return values[a] < values[b];
    };
    std::vector<qsizetype> order(n);
    for (qsizetype i = 0; i < n; ++i)
        order[i] = i;
    sortInParallel(order, [&](qsizetype a, qsizetype b) {
        if (isFolder[a] != isFolder[b])
            return bool(isFolder[a]);
        if (key != DirectoryModel::SortKey::name && values[a] == values[b])
            return nameBefore(a, b);
        return ascending ? primary(a, b) : primary(b, a);
    });
    std::vector<char> none;
    permute(items, marks && qsizetype(marks->size()) == n ? *marks : none, order);
}

FileItemRows filterItems(const QList<FileItem> &items, const QString &query,
                         const std::atomic<bool> *cancelled)
{
    if (query.isEmpty())
        return FileItemRows(items);
    const FuzzyQuery fuzzy(query);
    const qsizetype n = items.size();
    const qsizetype chunk = chunkFor(n);
    std::vector<char> keep(size_t(n), 0);
    std::vector<qsizetype> startOf(size_t(n / chunk + 2), 0); // per range, then summed
    // A superseded filter gives its threads back to the next one within a few thousand
    // names.
    constexpr qsizetype askEvery = 4096;
    auto isCancelled = [cancelled] {
        return cancelled && cancelled->load(std::memory_order_relaxed);
    };
    inParallel(n, [&](qsizetype from, qsizetype to) {
        qsizetype kept = 0;
        for (qsizetype i = from; i < to; ++i) {
            if ((i - from) % askEvery == 0 && isCancelled())
                return;
            keep[size_t(i)] = fuzzy.matches(items.at(i).displayName());
            kept += keep[size_t(i)];
        }
        startOf[size_t(from / chunk) + 1] = kept;
    });
    if (isCancelled())
        return {};
    for (size_t range = 1; range < startOf.size(); ++range)
        startOf[range] += startOf[range - 1];
    const qsizetype total = startOf.back();
    if (total == n)
        return FileItemRows(items);
    // Only positions, never records: a keystroke that lets most of a million rows through
    // neither copies them nor touches their strings' shared reference counts.
    auto positions = std::make_shared<FileItemRows::Positions>(size_t(total));
    quint32 *out = positions->data();
    inParallel(n, [&](qsizetype from, qsizetype to) {
        quint32 *at = out + startOf[size_t(from / chunk)];
        for (qsizetype i = from; i < to; ++i)
            if (keep[size_t(i)])
                *at++ = quint32(i);
    });
    return FileItemRows(items, std::move(positions));
}

QCollator &nameCollator()
{
    return collator();
}

FuzzyQuery::FuzzyQuery(const QString &query) : m_clusters(clusters(fold(query)))
{
    m_isSimple = foldSimple(query, m_simple);
}

bool FuzzyQuery::matches(const QString &name) const
{
    if (m_isSimple) {
        // Folding and matching in one pass, without writing the folded name anywhere:
        // this runs for every name of a listing on each keystroke. A character outside
        // the table sends the whole name to the cluster comparison below.
        const char16_t *table = simpleFolds();
        const char16_t *q = reinterpret_cast<const char16_t *>(m_simple.constData());
        const char16_t *const qEnd = q + m_simple.size();
        const char16_t *p = reinterpret_cast<const char16_t *>(name.constData());
        const char16_t *const end = p + name.size();
        for (; p != end; ++p) {
            const char16_t c = *p;
            if (c >= simpleLimit || !table[c])
                break;
            if (q != qEnd && table[c] == *q)
                ++q;
        }
        if (p == end)
            return q == qEnd;
    }
    const QStringList folded = clusters(fold(name));
    qsizetype at = 0;
    for (const QString &q : m_clusters) {
        while (at < folded.size() && folded.at(at) != q)
            ++at;
        if (at == folded.size())
            return false;
        ++at;
    }
    return true;
}

} // namespace DirectoryListing
