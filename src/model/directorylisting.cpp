#include "model/directorylisting.h"

#include "model/fileoperations.h"
#include "platform/pathcodec.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>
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
              const QString &relative, bool showHidden, int limit, QList<FileItem> &out)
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
        std::optional<FileItem> item = FileItem::fromEntry(fd, folder, nativeFolder, name);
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
                 added.displayName() + QLatin1Char('/'), showHidden, limit, out);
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
                continue;   // CR LF is one cluster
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

// Runs work over [0, n) in a few contiguous ranges on as many threads, when n is large
// enough for threads to pay; returns when all ranges are done.
template<typename Work>
void inParallel(qsizetype n, Work &&work)
{
    const int threads = n < 4000 ? 1 : std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    const qsizetype chunk = (n + threads - 1) / threads;
    std::vector<std::thread> helpers;
    std::vector<int> unstarted;
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, std::min(n, t * chunk), std::min(n, (t + 1) * chunk));
        } catch (const std::system_error &) {
            unstarted.push_back(t);   // out of threads: this range runs here
        }
    }
    work(0, std::min(n, chunk));
    for (int t : unstarted)
        work(std::min(n, t * chunk), std::min(n, (t + 1) * chunk));
    for (std::thread &t : helpers)
        t.join();
}

} // namespace

QString trimmedQuery(const QString &text)
{
    return FileOperations::trimBlanks(text);
}

QList<FileItem> listFolder(const QString &path, bool showHidden)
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
    QByteArray names;
    std::vector<qsizetype> starts;
    while (const struct dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (isDotOrDotDot(name) || (!showHidden && name[0] == '.'))
            continue;
        starts.push_back(names.size());
        names.append(name, qsizetype(std::strlen(name)) + 1);
    }
    const QString folder = withSlash(path);
    const QByteArray nativeFolder = PathCodec::encode(folder);
    const qsizetype n = qsizetype(starts.size());
    // Reading a record is two system calls (status, label) that wait on the kernel's
    // path lookups; a large folder spreads them over a few threads. The caller still
    // gets the whole listing when this returns.
    std::vector<std::optional<FileItem>> records(n);
    auto readRange = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            records[i] = FileItem::fromEntry(fd, folder, nativeFolder, names.constData() + starts[i]);
    };
    inParallel(n, readRange);
    ::closedir(dir);
    out.reserve(n);
    for (std::optional<FileItem> &record : records) {
        if (record)
            out.append(std::move(*record));
    }
    return out;
}

QList<FileItem> listTree(const QString &path, bool showHidden, int limit)
{
    QList<FileItem> out;
    const int fd = ::open(PathCodec::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    const QString folder = withSlash(path);
    walkTree(fd, folder, PathCodec::encode(folder), QString(), showHidden, limit, out);
    return out;
}

void sortItems(QList<FileItem> &items, DirectoryModel::SortKey key, bool ascending)
{
    const qsizetype n = items.size();
    if (n < 2)
        return;
    // The collator is consulted once per item to build its key; comparing keys is a
    // plain byte comparison. Building the keys is the costly part, so a large listing
    // shares it among a few threads, each with its own collator.
    std::vector<std::optional<QCollatorSortKey>> names(n);
    std::vector<qint64> values(n);
    auto keysOf = [&](qsizetype from, qsizetype to) {
        QCollator &c = collator();
        for (qsizetype i = from; i < to; ++i) {
            const FileItem &item = items.at(i);
            names[i].emplace(c.sortKey(item.displayName()));
            if (key == DirectoryModel::SortKey::size)
                values[i] = item.size.value_or(-1);
            else if (key == DirectoryModel::SortKey::date)
                values[i] = item.modifiedMSecs();
        }
    };
    inParallel(n, keysOf);
    auto nameBefore = [&](qsizetype a, qsizetype b) {
        const int order = names[a]->compare(*names[b]);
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
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const bool folderA = items.at(a).isDirectory, folderB = items.at(b).isDirectory;
        if (folderA != folderB)
            return folderA;
        if (key != DirectoryModel::SortKey::name && values[a] == values[b])
            return nameBefore(a, b);
        return ascending ? primary(a, b) : primary(b, a);
    });
    QList<FileItem> sorted;
    sorted.reserve(n);
    for (qsizetype i : order)
        sorted.append(std::move(items[i]));
    items = std::move(sorted);
}

QList<FileItem> filterItems(const QList<FileItem> &items, const QString &query)
{
    if (query.isEmpty())
        return items;
    const FuzzyQuery fuzzy(query);
    const qsizetype n = items.size();
    std::vector<char> keep(size_t(n), 0);
    inParallel(n, [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            keep[size_t(i)] = fuzzy.matches(items.at(i).displayName());
    });
    QList<FileItem> out;
    out.reserve(qsizetype(std::count(keep.begin(), keep.end(), 1)));
    for (qsizetype i = 0; i < n; ++i) {
        if (keep[size_t(i)])
            out.append(items.at(i));
    }
    return out;
}

QCollator &nameCollator()
{
    return collator();
}

FuzzyQuery::FuzzyQuery(const QString &query)
    : m_clusters(clusters(fold(query)))
{
    m_isSimple = foldSimple(query, m_simple);
}

bool FuzzyQuery::matches(const QString &name) const
{
    if (m_isSimple) {
        thread_local QString folded;
        if (foldSimple(name, folded)) {
            const char16_t *p = reinterpret_cast<const char16_t *>(folded.constData());
            const char16_t *end = p + folded.size();
            for (QChar q : m_simple) {
                while (p != end && *p != q.unicode())
                    ++p;
                if (p == end)
                    return false;
                ++p;
            }
            return true;
        }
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
