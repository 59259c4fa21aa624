#pragma once

#include "app/sidebarentry.h"

#include <QList>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class SidebarDelegate;
class SidebarOutline;

// The places beside one file pane: "Favorites" (AirDrop, Recents, the favourite folders)
// and "Locations" (iCloud Drive when present, the mounted volumes). Choosing a row tells
// the delegate; favourites are reordered by drag and drop, folders dropped in become
// favourites. Owned by its container. Main thread.
class SidebarViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *favoritesGroup = "__FAV__";
    static constexpr const char *locationsGroup = "__LOC__";

    explicit SidebarViewController(QWidget *parent = nullptr);
    ~SidebarViewController() override;

    void setDelegate(SidebarDelegate *delegate) { m_delegate = delegate; }
    SidebarDelegate *delegate() const { return m_delegate; }

    const QList<SidebarEntry> &specials() const { return m_specials; }
    const QList<SidebarEntry> &favorites() const { return m_favorites; }
    const QList<SidebarEntry> &locations() const { return m_locations; }
    QTreeWidget *outlineView() const;

    // Rebuilds the three lists and the outline from the store and the volume source.
    void reloadContents();

    // The row of an entry (for tests and the context menu), null when not shown.
    QTreeWidgetItem *itemFor(SidebarEntry::Kind kind, int indexInSection) const;
    // Whether an outline row is one of the stored favourites.
    bool isFavoriteRow(const QTreeWidgetItem *item) const;
    const SidebarEntry *entryFor(const QTreeWidgetItem *item) const;

    // Actions of the context menu.
    void removeFavorite(const SidebarEntry &entry);
    void syncWithFinder();
    void eject(const SidebarEntry &entry);
    // The menu for a row (null for the empty area); built anew for each opening.
    QList<QAction *> contextActions(QTreeWidgetItem *item, QObject *parent);

private:
    void onSelectionChanged();
    void showContextMenu(const QPoint &pos);

    SidebarDelegate *m_delegate = nullptr;
    SidebarOutline *m_outline;
    QList<SidebarEntry> m_specials;
    QList<SidebarEntry> m_favorites;
    QList<SidebarEntry> m_locations;
};
