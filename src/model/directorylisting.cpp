#include "model/directorylisting.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QFile>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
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
        item->displayName = relative + item->name;
        const bool descend = item->isDirectory && !item->isSymlink;
        out.append(std::move(*item));
        if (!descend)
            continue;
        const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        const FileItem &added = out.constLast();
        walkTree(child, folder + added.name + QLatin1Char('/'), nativeFolder + name + '/',
                 added.displayName + QLatin1Char('/'), showHidden, limit, out);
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

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

inline char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

} // namespace

QString trimmedQuery(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QList<FileItem> listFolder(const QString &path, bool showHidden)
{
    QList<FileItem> out;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    const QString folder = withSlash(path);
    const QByteArray nativeFolder = QFile::encodeName(folder);
    while (const struct dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (isDotOrDotDot(name) || (!showHidden && name[0] == '.'))
            continue;
        if (std::optional<FileItem> item = FileItem::fromEntry(fd, folder, nativeFolder, name))
            out.append(std::move(*item));
    }
    ::closedir(dir);
    return out;
}

QList<FileItem> listTree(const QString &path, bool showHidden, int limit)
{
    QList<FileItem> out;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    const QString folder = withSlash(path);
    walkTree(fd, folder, QFile::encodeName(folder), QString(), showHidden, limit, out);
    return out;
}

void sortItems(QList<FileItem> &items, DirectoryModel::SortKey key, bool ascending)
{
    const qsizetype n = items.size();
    if (n < 2)
        return;
    // The collator is consulted once per item to build its key; comparing keys is a
    // plain byte comparison.
    QCollator &c = collator();
    std::vector<QCollatorSortKey> names;
    names.reserve(n);
    std::vector<qint64> values(n);
    for (qsizetype i = 0; i < n; ++i) {
        const FileItem &item = items.at(i);
        names.push_back(c.sortKey(item.displayName));
        if (key == DirectoryModel::SortKey::size)
            values[i] = item.size.value_or(-1);
        else if (key == DirectoryModel::SortKey::date)
            values[i] = item.dateModified ? item.dateModified->toMSecsSinceEpoch() : LLONG_MIN;
    }
    auto nameBefore = [&](qsizetype a, qsizetype b) { return names[a].compare(names[b]) < 0; };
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

FuzzyQuery::FuzzyQuery(const QString &query)
    : m_clusters(clusters(fold(query))), m_isAscii(isAscii(query))
{
    if (m_isAscii) {
        m_ascii.reserve(query.size());
        for (QChar c : query)
            m_ascii.append(QChar(asciiLower(c.unicode())));
    }
}

bool FuzzyQuery::matches(const QString &name) const
{
    if (m_isAscii && isAscii(name)) {
        const char16_t *p = reinterpret_cast<const char16_t *>(name.constData());
        const char16_t *end = p + name.size();
        for (QChar q : m_ascii) {
            while (p != end && asciiLower(*p) != q.unicode())
                ++p;
            if (p == end)
                return false;
            ++p;
        }
        return true;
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
