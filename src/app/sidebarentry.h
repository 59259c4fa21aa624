#pragma once

#include <QString>
#include <QUrl>

// One row of a sidebar; made by the sidebar's reload and never changed.
struct SidebarEntry {
    enum class Kind { folder, volume, airdrop, recents };

    QString title;
    QUrl url; // "/" for AirDrop and Recents
    Kind kind = Kind::folder;
    bool isEjectable = false;
};
