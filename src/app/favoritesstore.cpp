/*
 * Keeps an ordered list of favourite folders in the user settings and merges in new entries from
 * the system's bookmarks. Each change reads the whole list through paths(), edits that copy and
 * writes it back through store(), which posts the change notification when asked to. A second
 * stored list, the last import, is the baseline that syncWithFinder() compares against. The
 * watcher and the generation counter are function statics shared by the start, the file event, the
 * delayed re-arm and the stop.
 */
#include "app/favoritesstore.h"

#include "app/finderfavorites.h"
#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace FavoritesStore {

namespace {

// A QPointer because the watcher is a child of the application object: once that deletes it, this
// reads null instead of dangling.
QPointer<QFileSystemWatcher> &finderWatcher()
{
    static QPointer<QFileSystemWatcher> watcher;
    return watcher;
}

// Bumped by stopFinderAutoSync so that a pending re-arm of an earlier watch is dropped.
int &watchGeneration()
{
    static int generation = 0;
    return generation;
}

// The value is written before the post, so a listener that reads the list on the notification
// finds the new one.
void store(const QStringList &paths, bool post)
{
    // The settings file is text: a path holding raw bytes is kept as its URI.
    QStringList stored;
    stored.reserve(paths.size());
    for (const QString &path : paths)
        stored << PathCodec::toStoredText(path);
    UserDefaults::standard().setValue(QString::fromLatin1(key), stored);
    if (post)
        NotificationCenter::shared().post(QString::fromLatin1(changed));
}

QStringList localPaths(const QList<QUrl> &urls)
{
    QStringList result;
    for (const QUrl &url : urls)
        result << PathCodec::fromUrl(url);
    return result;
}

QList<QUrl> readSystemFavorites()
{
    QString problem;
    const QList<QUrl> urls = FinderFavorites::read(&problem);
    // Lives as long as the process: each sync reads the file again, and without this flag an
    // oversized file would raise the warning on every change.
    static bool told = false;
    if (!problem.isEmpty() && !told) {
        told = true;
        Alerts::postWarning(L10n::tr(QStringLiteral("No se importaron los favoritos del sistema"),
                                     QStringLiteral("The system favourites were not imported")),
                            problem);
    }
    return urls;
}

// Replaces the baseline whole instead of adding to it: a folder gone from the system list leaves
// the baseline too, and counts as new if it returns there later.
void storeImported(const QStringList &system)
{
    QStringList stored;
    stored.reserve(system.size());
    for (const QString &path : system)
        stored << PathCodec::toStoredText(path);
    UserDefaults::standard().setValue(QString::fromLatin1(importedKey), stored);
}

QStringList paths()
{
    if (auto stored = UserDefaults::standard().stringListValue(QString::fromLatin1(key))) {
        QStringList paths;
        paths.reserve(stored->size());
        for (const QString &text : std::as_const(*stored))
            paths << PathCodec::fromStoredText(text);
        return paths;
    }

    const QStringList system = localPaths(readSystemFavorites());
    QStringList filled = system;
    // Recorded before the fallback folders are added, so the baseline holds only what the system
    // listed.
    storeImported(system);
    if (filled.isEmpty()) {
        const QString home = QDir::homePath();
        for (const QString &path :
             {home, home + QStringLiteral("/Desktop"), home + QStringLiteral("/Documents"),
              home + QStringLiteral("/Downloads"), QStringLiteral("/Applications")}) {
            if (QFileInfo::exists(path))
                filled << path;
        }
    }
    store(filled, false);
    return filled;
}

} // namespace

QList<QUrl> urls()
{
    QList<QUrl> result;
    for (const QString &path : paths())
        result << PathCodec::toUrl(path);
    return result;
}

void insert(const QUrl &url, int index)
{
    QStringList list = paths();
    const QString path = PathCodec::fromUrl(url);
    // A listed path keeps its place, and nothing is stored or posted.
    if (list.contains(path))
        return;
    list.insert(std::clamp(index, 0, int(list.size())), path);
    store(list, true);
}

void move(const QUrl &url, int index)
{
    QStringList list = paths();
    const QString path = PathCodec::fromUrl(url);
    const int from = list.indexOf(path);
    if (from < 0)
        return;
    list.removeAt(from);
    // Taking the entry out shifts what followed it down by one. In A B C D, moving A to 3 gives
    // target 2 and B C A D; moving D to 1 keeps 1 and gives A D B C.
    const int target = from < index ? index - 1 : index;
    list.insert(std::clamp(target, 0, int(list.size())), path);
    store(list, true);
}

void remove(const QUrl &url)
{
    QStringList list = paths();
    list.removeAll(PathCodec::fromUrl(url));
    store(list, true);
}

std::optional<int> syncWithFinder()
{
    const QStringList system = localPaths(readSystemFavorites());
    // Leaves the baseline untouched: emptying it on a failed read would make every system
    // favourite look new at the next sync, and removed folders would come back.
    if (system.isEmpty())
        return std::nullopt;
    // Must come before the baseline is read: with no list stored yet, paths() fills both from the
    // system, so the loop finds those entries already known.
    QStringList list = paths();
    QSet<QString> before;
    for (const QString &text : UserDefaults::standard()
                                   .stringListValue(QString::fromLatin1(importedKey))
                                   .value_or(QStringList()))
        before.insert(PathCodec::fromStoredText(text));
    QSet<QString> listed(list.begin(), list.end());
    int added = 0;
    for (const QString &path : system) {
        // With baseline A B, system list A B C and favourites B, the removed A stays out, C is
        // appended and the result is 1.
        if (!before.contains(path) && !listed.contains(path)) {
            list << path;
            listed.insert(path);
            ++added;
        }
    }
    // Stored even when nothing was added, so that entries dropped from the system list leave the
    // baseline.
    storeImported(system);
    if (added > 0)
        store(list, true);
    return added;
}

void startFinderAutoSync()
{
    if (finderWatcher())
        return;
    const std::optional<QUrl> file = FinderFavorites::fileURL();
    if (!file)
        return;
    // Stored before this rule existed: what the system lists now counts as imported, so
    // that nothing the user removed comes back.
    if (!UserDefaults::standard().contains(QString::fromLatin1(importedKey)))
        storeImported(localPaths(readSystemFavorites()));
    auto *watcher = new QFileSystemWatcher(QCoreApplication::instance());
    if (!watcher->addPath(file->toLocalFile())) {
        delete watcher;
        return;
    }
    finderWatcher() = watcher;
    const int generation = watchGeneration();
    // The watch follows one inode: a rewrite in place, a replacement by rename or a
    // deletion all end it. Import once, stay quiet for a second, then watch whatever
    // file is at the list path by then.
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, [watcher, generation] {
        if (finderWatcher() != watcher)
            return; // one event per watch; later ones of a burst are dropped
        // Cleared first, so that further events of the burst fail the test above and the later
        // startFinderAutoSync() gets past its own guard.
        finderWatcher() = nullptr;
        syncWithFinder();
        // Deferred because this code runs inside a signal of the watcher itself.
        watcher->deleteLater();
        QTimer::singleShot(1000, QCoreApplication::instance(), [generation] {
            // A stop during the quiet second makes the counter differ from the captured value, say
            // 1 against 0, and the re-arm is dropped.
            if (generation == watchGeneration())
                startFinderAutoSync();
        });
    });
}

bool isWatchingFinder()
{
    return !finderWatcher().isNull();
}

void stopFinderAutoSync()
{
    // Bumped even with no watcher armed: during the quiet second only the pending timer exists,
    // and this is what cancels it.
    ++watchGeneration();
    if (QFileSystemWatcher *watcher = finderWatcher()) {
        finderWatcher() = nullptr;
        delete watcher;
    }
}

} // namespace FavoritesStore
