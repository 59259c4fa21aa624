/*
 * Tells a favourite being moved from folders being added, and applies the drop to FavoritesStore.
 * validate() answers during the drag and changes nothing; accept() does the work and expects a
 * drop that validate() let through.
 */
#include "app/sidebardrop.h"

#include "app/favoritesstore.h"
#include "platform/pathcodec.h"

#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

namespace SidebarDrop {

namespace {
// stat() follows symbolic links, so a link to a folder counts as one; a broken link or a URL
// without a path does not.
bool isFolder(const QUrl &url)
{
    const QString path = PathCodec::fromUrl(url);
    struct stat st;
    return !path.isEmpty() && ::stat(PathCodec::encode(path).constData(), &st) == 0
           && S_ISDIR(st.st_mode);
}
} // namespace

Qt::DropAction validate(bool onFavoritesGroup, int childIndex, const QMimeData *data)
{
    if (!onFavoritesGroup || childIndex < 0 || !data)
        return Qt::IgnoreAction;
    if (data->hasFormat(QString::fromLatin1(dragType)))
        return Qt::MoveAction;
    // One folder among the items is enough, as accept() skips the rest.
    for (const QUrl &url : data->urls()) {
        if (isFolder(url))
            return Qt::CopyAction;
    }
    return Qt::IgnoreAction;
}

bool accept(int childIndex, int specialsCount, const QMimeData *data)
{
    if (!data)
        return false;
    // With 2 special rows, child index 5 becomes favourite position 3; a drop between the special
    // rows, at 1, becomes 0.
    const int target = std::max(0, childIndex - specialsCount);
    if (data->hasFormat(QString::fromLatin1(dragType))) {
        const QString path = PathCodec::decode(data->data(QString::fromLatin1(dragType)));
        FavoritesStore::move(PathCodec::toUrl(path), target);
        return true;
    }
    int k = 0;
    for (const QUrl &url : data->urls()) {
        if (!isFolder(url))
            continue;
        // Counted also when the store already held it, so later folders keep their place.
        FavoritesStore::insert(url, target + k);
        ++k;
    }
    return k > 0;
}

} // namespace SidebarDrop
