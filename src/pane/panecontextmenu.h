#pragma once

#include <QObject>
#include <QPoint>

class FilePaneViewController;
class QMenu;

// The one context menu of a pane's three views: always the same nineteen commands in
// five groups, rebuilt in the interface language each time it opens, every command
// enabled. Owned by the pane's actions; main thread.
class PaneContextMenu : public QObject
{
    Q_OBJECT
public:
    explicit PaneContextMenu(FilePaneViewController *pane);

    QMenu *menu() const { return m_menu; }
    // Replaces every item; runs before each opening.
    void rebuild();
    void popup(const QPoint &globalPos);

    // The QAction property holding the command's name ("duplicate:").
    static constexpr const char *actionProperty = "txAction";

private:
    FilePaneViewController *m_pane;
    QMenu *m_menu;
};
