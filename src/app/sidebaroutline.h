#pragma once

#include <QTreeWidget>

class SidebarViewController;

// The sidebar's outline: drags only favourites, accepts drops only between the rows of
// the favourites group and draws where the drop lands. Main thread.
class SidebarOutline : public QTreeWidget
{
    Q_OBJECT
public:
    explicit SidebarOutline(SidebarViewController *owner);

    // The drop position for a point in the viewport: the child index in the favourites
    // group (specials counted), or -1 when nothing may be dropped there.
    int dropIndexAt(const QPoint &viewportPos) const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SidebarViewController *m_owner;
    int m_indicatorY = -1;
};
