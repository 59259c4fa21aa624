#pragma once

#include <QUrl>

class SidebarViewController;

// What a sidebar asks of its container when an entry is chosen; the container acts on
// the pane on the calling sidebar's side. Main thread.
class SidebarDelegate
{
public:
    virtual ~SidebarDelegate() = default;
    // A favourite, iCloud Drive or a volume was chosen.
    virtual void sidebarDidSelect(SidebarViewController *sidebar, const QUrl &url) = 0;
    virtual void sidebarDidSelectAirDrop(SidebarViewController *sidebar) = 0;
    virtual void sidebarDidSelectRecents(SidebarViewController *sidebar) = 0;
};
