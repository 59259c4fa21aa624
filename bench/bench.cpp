// Benchmark driver for bench/run.sh: makes fixtures and runs one operation of ours on
// them, so that the script can time it next to the reference tool.
//   tx_bench files DIR N      make N files in DIR
//   tx_bench tree DIR N       make a tree of about N entries below DIR
//   tx_bench names FILE N     write N file names, one a line
//   tx_bench list DIR         list and sort DIR as a pane does (prints the item count)
//   tx_bench list-labels DIR  the same, then the colour-label pass a pane runs after
//                             showing the rows (one extended-attribute read per item)
//   tx_bench filter FILE Q    fuzzy-filter the names of FILE by Q (prints the match count)
//   tx_bench walk DIR         total size of the tree below DIR (prints bytes)
//   tx_bench label DIR K      gives every K-th entry of DIR (in the folder's own order)
//                             a colour label, the seven colours in turn
#include "model/directorylisting.h"
#include "model/directorymodel.h"
#include "model/foldersizecache.h"
#include "model/listinglabels.h"
#include "platform/filelabels.h"
#include "platform/pathcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const words[] = {"Report", "informe", "Café",      "photo",  "IMG",  "notes",  "Año",
                             "draft",  "final",   "übersicht", "budget", "song", "Résumé", "data"};
const char *const extensions[] = {".pdf", ".txt", ".jpg", ".md", ".csv", "", ".tar.gz"};

QString nameFor(int i)
{
    return QStringLiteral("%1 %2 %3%4")
        .arg(QString::fromUtf8(words[i % 14]), QString::fromUtf8(words[(i / 14) % 14]))
        .arg(i)
        .arg(QString::fromLatin1(extensions[i % 7]));
}

bool makeFile(const QByteArray &path, int size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static const QByteArray bytes(4096, 'x');
    const bool ok = ::write(fd, bytes.constData(), size) == size;
    ::close(fd);
    return ok;
}

int makeFiles(const QString &dir, int n)
{
    QDir().mkpath(dir);
    for (int i = 0; i < n; ++i) {
        if (i % 10 == 0)
            QDir(dir).mkdir(nameFor(i));
        else if (!makeFile(PathCodec::encode(dir + QLatin1Char('/') + nameFor(i)), i % 4000))
            return 1;
    }
    return 0;
}

// Folders of 50 entries, three levels deep, until about n entries exist.
int makeTree(const QString &dir, int n)
{
    int made = 0;
    for (int a = 0; made < n; ++a) {
        const QString top = QStringLiteral("%1/d%2").arg(dir, QString::number(a));
        QDir().mkpath(top);
        ++made;
        for (int b = 0; b < 20 && made < n; ++b) {
            const QString mid = QStringLiteral("%1/e%2").arg(top, QString::number(b));
            QDir().mkpath(mid);
            ++made;
            for (int c = 0; c < 50 && made < n; ++c, ++made) {
                const QString file = QStringLiteral("%1/f%2").arg(mid, QString::number(c));
                if (!makeFile(PathCodec::encode(file), (a + b + c) % 3000))
                    return 1;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString &mode = args.at(1), &path = args.at(2);
    if (mode == QLatin1String("files") && args.size() > 3)
        return makeFiles(path, args.at(3).toInt());
    if (mode == QLatin1String("tree") && args.size() > 3)
        return makeTree(path, args.at(3).toInt());
    if (mode == QLatin1String("names") && args.size() > 3) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QTextStream out(&f);
        for (int i = 0, n = args.at(3).toInt(); i < n; ++i)
            out << nameFor(i) << '\n';
        return 0;
    }
    if (mode == QLatin1String("list") || mode == QLatin1String("list-labels")) {
        DirectoryModel model;
        model.load(PathCodec::toUrl(path));
        if (mode == QLatin1String("list-labels")) {
            // Here on this thread rather than on the model's worker: the same reads, timed
            // without waiting for an event loop.
            QList<FileItem> listing = model.items().listing();
            ListingLabels::readInto(listing, path);
        }
        std::printf("%lld\n", qlonglong(model.items().size()));
        return 0;
    }
    if (mode == QLatin1String("filter") && args.size() > 3) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QStringList names =
            QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const DirectoryListing::FuzzyQuery query(DirectoryListing::trimmedQuery(args.at(3)));
        qsizetype matches = 0;
        for (const QString &name : names)
            matches += query.matches(name);
        std::printf("%lld\n", qlonglong(matches));
        return 0;
    }
    if (mode == QLatin1String("phases")) { // where the time of "list" goes
        QElapsedTimer t;
        t.start();
        QList<FileItem> items = DirectoryListing::listFolder(path, false);
        const qint64 read = t.restart();
        DirectoryListing::sortItems(items, DirectoryModel::SortKey::name, true);
        std::printf("read %lld ms, sort %lld ms, %lld items\n", read, t.elapsed(),
                    qlonglong(items.size()));
        return 0;
    }
    if (mode == QLatin1String("label") && args.size() > 3) {
        const int every = args.at(3).toInt();
        DIR *dir = ::opendir(PathCodec::encode(path).constData());
        if (!dir || every < 1)
            return 1;
        int seen = 0;
        while (const struct dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || seen++ % every != 0)
                continue;
            const QString file = path + QLatin1Char('/') + PathCodec::decode(entry->d_name);
            if (!FileLabels::setLabelNumber(file, 1 + (seen / every) % 7)) {
                ::closedir(dir);
                return 1;
            }
        }
        ::closedir(dir);
        return 0;
    }
    if (mode == QLatin1String("walk")) {
        std::printf("%lld\n", qlonglong(FolderSizeCache::walk(path).value_or(0)));
        return 0;
    }
    return 2;
}
