/*
 * Shows favourites and locations as a two-group tree, tells a delegate which row was chosen, and
 * offers removing, syncing and ejecting. reloadContents() rebuilds three entry lists and then all
 * rows; a row stores only its section and its index, from which entryFor() finds the entry, so
 * lists and rows have to be rebuilt together. The reload runs at construction and whenever the
 * favourites store or the volume source reports a change. The commands therefore act on the store
 * or the volume and leave the rows alone. m_delegate may be null, and a choice then has no effect
 * outside.
 */
#include "app/sidebarviewcontroller.h"

#include "app/favoritesstore.h"
#include "app/sidebardelegate.h"
#include "app/sidebaroutline.h"
#include "model/fileoperations.h"
#include "model/foldersizecache.h"
#include "model/l10n.h"
#include "pane/fileicons.h"
#include "platform/alert.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/volumesource.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Names the list an entry lives in, not the group it is shown under: special rows and favourites
// share the first group, so index 0 occurs there twice and only the section tells them apart.
enum Section { specialSection = 0, favoriteSection = 1, locationSection = 2 };
constexpr int sectionRole = Qt::UserRole;
constexpr int indexRole = Qt::UserRole + 1;

QString cloudDrivePath()
{
    return QDir::homePath() + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
}

// The two special rows' glyphs, drawn in the accent colour: a clock and radio waves.
QIcon specialIcon(SidebarEntry::Kind kind)
{
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Everything below is drawn on a 16 × 16 grid. At size 32 the scale is 2, so the 1.4 pen
        // comes out 2.8 pixels wide and the glyph keeps its proportions.
        painter.scale(size / 16.0, size / 16.0);
        painter.setPen(QPen(QApplication::palette().color(QPalette::Highlight), 1.4, Qt::SolidLine,
                            Qt::RoundCap));
        if (kind == SidebarEntry::Kind::recents) {
            painter.drawEllipse(QPointF(8, 8), 6.2, 6.2);
            painter.drawLine(QPointF(8, 8), QPointF(8, 4.2));
            painter.drawLine(QPointF(8, 8), QPointF(10.8, 9.6));
        } else {
            painter.setBrush(QApplication::palette().color(QPalette::Highlight));
            painter.drawEllipse(QPointF(8, 8), 1.3, 1.3);
            painter.setBrush(Qt::NoBrush);
            for (double r : {3.6, 6.4}) {
                const QRectF box(8 - r, 8 - r, 2 * r, 2 * r);
                // Qt counts arc angles in sixteenths of a degree, anticlockwise from three
                // o'clock. This arc runs from -45° to 45° on the right, and the next from 135° to
                // 225° on the left.
                painter.drawArc(box, -45 * 16, 90 * 16);
                painter.drawArc(box, 135 * 16, 90 * 16);
            }
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon iconForPath(const QString &path)
{
    // The provider looks at the item by a lossy spelling of its name: a name with raw
    // bytes gets the plain folder icon instead.
    if (PathCodec::hasEscapes(path))
        return FileIcons::iconForPath(path, true);
    // Made on the first call and kept, so that the rows of every reload share one provider.
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

} // namespace

SidebarViewController::SidebarViewController(QWidget *parent)
    : QWidget(parent), m_outline(new SidebarOutline(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outline);
    // The last column would otherwise take the spare width. The title column stretches instead,
    // and the eject column keeps its 24 pixels.
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_outline->header()->resizeSection(1, 24);
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    // A sidebar sits on the window's colour, apart from the panes' lists.
    m_outline->viewport()->setBackgroundRole(QPalette::Window);
    m_outline->setBackgroundRole(QPalette::Window);
    resize(180, 600);

    connect(m_outline, &QTreeWidget::itemSelectionChanged, this,
            &SidebarViewController::onSelectionChanged);
    connect(m_outline, &QWidget::customContextMenuRequested, this,
            &SidebarViewController::showContextMenu);
    NotificationCenter::shared().observe(QString::fromLatin1(FavoritesStore::changed), this,
                                         [this] { reloadContents(); });
    connect(&VolumeSource::shared(), &VolumeSource::changed, this,
            &SidebarViewController::reloadContents);
    // Unmounted elsewhere (another program, the system): a folder size being summed
    // there must not keep the file system busy.
    connect(&VolumeSource::shared(), &VolumeSource::unmounting, this, [](const QUrl &point) {
        // Nothing here reports when the unmount is over, unlike in eject(), so the stop is lifted
        // right away instead of being held until the end.
        FolderSizeCache::shared().stopWalksUnder(point);
        FolderSizeCache::shared().resumeWalksUnder(point);
    });
    reloadContents();
}

SidebarViewController::~SidebarViewController() = default;

QTreeWidget *SidebarViewController::outlineView() const
{
    return m_outline;
}

void SidebarViewController::reloadContents()
{
    // Both entries carry the URL "/", so only their kind tells them apart. Their order sets their
    // indices: AirDrop is 0 and Recents is 1.
    m_specials = {
        {QStringLiteral("AirDrop"), PathCodec::toUrl(QStringLiteral("/")),
         SidebarEntry::Kind::airdrop, false},
        {L10n::tr(QStringLiteral("Recientes"), QStringLiteral("Recents")),
         PathCodec::toUrl(QStringLiteral("/")), SidebarEntry::Kind::recents, false},
    };
    m_favorites.clear();
    for (const QUrl &url : FavoritesStore::urls()) {
        const QString path = PathCodec::fromUrl(url);
        QString title = PathCodec::displayName(FileOperations::lastPathComponent(path));
        // A path with an empty last component is shown in full, so that no row is left without a
        // title.
        if (title.isEmpty())
            title = PathCodec::displayName(path);
        m_favorites << SidebarEntry{title, url, SidebarEntry::Kind::folder, false};
    }
    m_locations.clear();
    // Checked at each reload, so the row is there only while the folder exists. It comes before
    // the volumes and moves their indices in m_locations up by one.
    if (QFileInfo::exists(cloudDrivePath())) {
        m_locations << SidebarEntry{QStringLiteral("iCloud Drive"),
                                    PathCodec::toUrl(cloudDrivePath()), SidebarEntry::Kind::folder,
                                    false};
    }
    for (const MountedVolume &volume : VolumeSource::shared().volumes()) {
        QString title = volume.name;
        if (title.isEmpty())
            title = PathCodec::displayName(
                FileOperations::lastPathComponent(PathCodec::fromUrl(volume.url)));
        m_locations << SidebarEntry{title, volume.url, SidebarEntry::Kind::volume,
                                    volume.isEjectable};
    }

    // The selected row survives a reload when its entry is still there.
    int selectedSection = -1;
    QUrl selectedURL;
    SidebarEntry::Kind selectedKind = SidebarEntry::Kind::folder;
    if (const QList<QTreeWidgetItem *> sel = m_outline->selectedItems(); !sel.isEmpty()) {
        if (const SidebarEntry *entry = entryFor(sel.first())) {
            selectedSection = sel.first()->data(0, sectionRole).toInt();
            selectedURL = entry->url;
            selectedKind = entry->kind;
        }
    }

    // Holds back the tree's signals until this function returns. Otherwise clearing the tree and
    // selecting a row again would reach onSelectionChanged(), and a mere reload would open a
    // folder as if the user had chosen it.
    const QSignalBlocker blocker(m_outline);
    // Deletes every item and the eject buttons set on them, so an item pointer must not be kept
    // across a reload.
    m_outline->clear();
    QFont groupFont = m_outline->font();
    // One point smaller than the rows but never below 8: 10 gives 9. A font sized in pixels
    // reports -1 here and also ends at 8.
    groupFont.setPointSize(std::max(8, groupFont.pointSize() - 1));
    groupFont.setWeight(QFont::DemiBold);
    auto addGroup = [&](const QString &title) {
        auto *group = new QTreeWidgetItem(m_outline, {title});
        // Without the selectable flag a group title cannot be chosen, so it never arrives in
        // onSelectionChanged().
        group->setFlags(Qt::ItemIsEnabled);
        group->setFont(0, groupFont);
        group->setForeground(0, palette().brush(QPalette::PlaceholderText));
        return group;
    };
    QTreeWidgetItem *favGroup = addGroup(
        L10n::tr(QStringLiteral("Favoritos"), QStringLiteral("Favorites")));
    QTreeWidgetItem *locGroup = addGroup(
        L10n::tr(QStringLiteral("Ubicaciones"), QStringLiteral("Locations")));
    QTreeWidgetItem *toSelect = nullptr;

    auto addEntry = [&](QTreeWidgetItem *group, const SidebarEntry &entry, Section section,
                        int index) {
        auto *item = new QTreeWidgetItem(group, {entry.title});
        // These two values are the row's only link to its entry; entryFor() and itemFor() read
        // them back from column 0.
        item->setData(0, sectionRole, section);
        item->setData(0, indexRole, index);
        // Titles of folders and volumes are short, so the tip gives the whole path. For the
        // special rows the path would only be "/", so the tip repeats the title.
        item->setToolTip(0, entry.kind == SidebarEntry::Kind::folder
                                    || entry.kind == SidebarEntry::Kind::volume
                                ? PathCodec::displayName(PathCodec::fromUrl(entry.url))
                                : entry.title);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The view starts a drag only from rows with this flag; SidebarOutline::startDrag() checks
        // the section once more.
        if (section == favoriteSection)
            flags |= Qt::ItemIsDragEnabled;
        item->setFlags(flags);
        if (entry.kind == SidebarEntry::Kind::recents || entry.kind == SidebarEntry::Kind::airdrop)
            item->setIcon(0, specialIcon(entry.kind));
        else
            item->setIcon(0, iconForPath(PathCodec::fromUrl(entry.url)));
        if (section == selectedSection && entry.url == selectedURL && entry.kind == selectedKind)
            toSelect = item;
        return item;
    };
    // Special rows have to come first in the group: a favourite's child index is then its own
    // index plus the number of specials, which is the offset SidebarDrop::accept() takes off
    // again. With two specials, favourite 0 is child 2.
    for (int i = 0; i < m_specials.size(); ++i)
        addEntry(favGroup, m_specials[i], specialSection, i);
    for (int i = 0; i < m_favorites.size(); ++i)
        addEntry(favGroup, m_favorites[i], favoriteSection, i);
    for (int i = 0; i < m_locations.size(); ++i) {
        QTreeWidgetItem *item = addEntry(locGroup, m_locations[i], locationSection, i);
        if (m_locations[i].isEjectable) {
            auto *button = new QToolButton;
            button->setAutoRaise(true);
            QIcon icon = QIcon::fromTheme(QStringLiteral("media-eject"));
            // An icon theme without an eject symbol gets the style's upward arrow, so the button
            // is never blank.
            if (icon.isNull())
                icon = style()->standardIcon(QStyle::SP_ArrowUp);
            button->setIcon(icon);
            button->setIconSize(QSize(12, 12));
            button->setToolTip(L10n::tr(QStringLiteral("Expulsar"), QStringLiteral("Eject")));
            button->setAccessibleName(button->toolTip());
            // The click handler keeps its own copy, so it does not depend on m_locations staying
            // as it is now.
            const SidebarEntry entry = m_locations[i];
            connect(button, &QToolButton::clicked, this, [this, entry] { eject(entry); });
            // The tree takes ownership of the button and deletes it with the row. The item must
            // already be in the tree for this, which addEntry() has seen to.
            m_outline->setItemWidget(item, 1, button);
        }
    }
    // The groups cannot be opened by hand, since items are set as not expandable, so they are
    // opened here, once their rows exist.
    m_outline->expandAll();
    if (toSelect)
        toSelect->setSelected(true);
}

// The index counts within the entry's list, not among the rows on screen: Recents is found at 1,
// and the first volume at 1 when the iCloud Drive row precedes it. The folder kind is used by
// favourites and by the iCloud Drive row alike, so for that kind only favourites match. Returns
// null when there is no such row.
QTreeWidgetItem *SidebarViewController::itemFor(SidebarEntry::Kind kind, int indexInSection) const
{
    for (int g = 0; g < m_outline->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = m_outline->topLevelItem(g);
        for (int c = 0; c < group->childCount(); ++c) {
            QTreeWidgetItem *item = group->child(c);
            const SidebarEntry *entry = entryFor(item);
            const bool sectionMatches = kind == SidebarEntry::Kind::folder
                                            ? item->data(0, sectionRole).toInt() == favoriteSection
                                            : true;
            if (entry && entry->kind == kind && sectionMatches
                && item->data(0, indexRole).toInt() == indexInSection)
                return item;
        }
    }
    return nullptr;
}

// The pointer leads into one of the three lists and holds only until the next reloadContents();
// code that may cause a reload has to copy the entry first.
const SidebarEntry *SidebarViewController::entryFor(const QTreeWidgetItem *item) const
{
    // Group titles store no section or index. Both would read as 0, and a title would pass for the
    // AirDrop entry without this test.
    if (!item || !item->parent())
        return nullptr;
    const int index = item->data(0, indexRole).toInt();
    const QList<SidebarEntry> *list = nullptr;
    switch (item->data(0, sectionRole).toInt()) {
    case specialSection:
        list = &m_specials;
        break;
    case favoriteSection:
        list = &m_favorites;
        break;
    case locationSection:
        list = &m_locations;
        break;
    default:
        return nullptr;
    }
    return index >= 0 && index < list->size() ? &(*list)[index] : nullptr;
}

// False for special rows too, although they sit in the same group, and for null and group titles.
bool SidebarViewController::isFavoriteRow(const QTreeWidgetItem *item) const
{
    return item && item->parent() && item->data(0, sectionRole).toInt() == favoriteSection;
}

void SidebarViewController::onSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = m_outline->selectedItems();
    // Clearing the selection also emits this signal, as the AirDrop case below does itself; that
    // second call ends here.
    if (selected.isEmpty())
        return;
    const SidebarEntry *entry = entryFor(selected.first());
    if (!entry)
        return;
    const SidebarEntry chosen = *entry; // the delegate may reload the lists
    // The delegate may delete this sidebar while it acts. Only the AirDrop case touches a member
    // after the call, so only that case checks the guard.
    QPointer<SidebarViewController> guard(this);
    switch (chosen.kind) {
    case SidebarEntry::Kind::recents:
        if (m_delegate)
            m_delegate->sidebarDidSelectRecents(this);
        break;
    case SidebarEntry::Kind::airdrop:
        if (m_delegate)
            m_delegate->sidebarDidSelectAirDrop(this);
        // The AirDrop row never stays selected, so choosing it again acts again.
        if (guard)
            m_outline->clearSelection();
        break;
    case SidebarEntry::Kind::folder:
    case SidebarEntry::Kind::volume:
        if (m_delegate)
            m_delegate->sidebarDidSelect(this, chosen.url);
        break;
    }
}

// A favourite gets three actions: remove, a separator and sync. Any other row, a group title or
// empty space, where item is null, gets sync alone. The actions belong to parent, which has to
// outlive their use.
QList<QAction *> SidebarViewController::contextActions(QTreeWidgetItem *item, QObject *parent)
{
    QList<QAction *> actions;
    if (isFavoriteRow(item)) {
        // Copied because the action may be triggered after the lists have been rebuilt.
        const SidebarEntry entry = *entryFor(item);
        auto *remove = new QAction(L10n::tr(QStringLiteral("Eliminar de favoritos"),
                                            QStringLiteral("Remove from Favorites")),
                                   parent);
        connect(remove, &QAction::triggered, this, [this, entry] { removeFavorite(entry); });
        actions << remove;
        auto *separator = new QAction(parent);
        separator->setSeparator(true);
        actions << separator;
    }
    auto *sync = new QAction(L10n::tr(QStringLiteral(
                                          "Sincronizar favoritos del gestor de archivos"),
                                      QStringLiteral("Sync File Manager Favorites")),
                             parent);
    connect(sync, &QAction::triggered, this, &SidebarViewController::syncWithFinder);
    actions << sync;
    return actions;
}

void SidebarViewController::showContextMenu(const QPoint &pos)
{
    QMenu menu(this);
    // The position is in the viewport's coordinates, which itemAt() expects and mapToGlobal()
    // converts below. The menu is the actions' parent, so they go with it at the end of this
    // function. They hold an entry and not the item, so a reload while the menu is open does them
    // no harm.
    menu.addActions(contextActions(m_outline->itemAt(pos), &menu));
    menu.exec(m_outline->viewport()->mapToGlobal(pos));
}

void SidebarViewController::removeFavorite(const SidebarEntry &entry)
{
    // Only the store changes here; the row goes when the store's change notification brings about
    // a reload.
    FavoritesStore::remove(entry.url);
}

void SidebarViewController::syncWithFinder()
{
    // Three outcomes: no value means the bookmarks could not be read, 0 means there was nothing to
    // add, and a larger number passes without a message, since the new rows speak for themselves.
    const std::optional<int> added = FavoritesStore::syncWithFinder();
    if (!added) {
        Alerts::warning(
            L10n::tr(QStringLiteral("No se pudieron leer los favoritos del gestor de archivos"),
                     QStringLiteral("Could not read the file manager's favorites")),
            L10n::tr(QStringLiteral("Talvorandix lee los marcadores de GTK (~/.config/gtk-3.0/"
                                    "bookmarks). Añade carpetas a los marcadores de tu gestor de "
                                    "archivos y vuelve a intentarlo."),
                     QStringLiteral("Talvorandix reads the GTK bookmarks (~/.config/gtk-3.0/"
                                    "bookmarks). Bookmark some folders in your file manager and "
                                    "try again.")));
    } else if (*added == 0) {
        Alerts::warning(L10n::tr(QStringLiteral("Nada nuevo que sincronizar"),
                                 QStringLiteral("Nothing new to sync")),
                        L10n::tr(QStringLiteral("Todos los favoritos del gestor de archivos ya "
                                                "están en Talvorandix."),
                                 QStringLiteral("All file manager favorites are already in "
                                                "Talvorandix.")));
    }
}

void SidebarViewController::eject(const SidebarEntry &entry)
{
    // Copied, like the URL below, because the result arrives in a callback that may run after the
    // caller's entry is gone.
    const QString title = entry.title;
    // A folder size being summed there would keep the file system busy.
    FolderSizeCache::shared().stopWalksUnder(entry.url);
    VolumeSource::shared().eject(entry.url, [guard = QPointer<SidebarViewController>(this), title,
                                             url = entry.url](Status status) {
        // Comes before any return, so the stop made above is lifted after success, after failure
        // and even when the sidebar no longer exists. Otherwise folder sizes under that path would
        // stay held back.
        FolderSizeCache::shared().resumeWalksUnder(url);
        // A true status means the volume was ejected, which needs no message. A failure is told
        // only while this sidebar is still there.
        if (status || !guard)
            return;
        Alerts::postWarning(
            L10n::tr(QStringLiteral("No se pudo expulsar «") + title + QStringLiteral("»"),
                     QStringLiteral("Could not eject “") + title + QStringLiteral("”")),
            status.error());
    });
}
