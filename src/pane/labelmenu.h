#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

class FilePaneViewController;
class QMenu;
class QWidget;

// The colour labels offered in a pane's "Label" submenu, and setting one on every
// selected item. Main thread.
namespace LabelMenu {

struct LabelName {
    int number; // the label number; 0 none
    QString name;
    QColor color; // invalid for none
};

// None, red, orange, yellow, green, blue, purple, gray, in the interface language.
const QList<LabelName> &labelNames();

// A new "Label" menu, owned by parent; its entries apply their label to the pane's
// selection.
QMenu *labelSubmenu(FilePaneViewController *pane, QWidget *parent);
// A 12 x 12 filled circle of 10 pixels in the middle.
QIcon circleImage(const QColor &color);

// Sets the label on every selected item (those that refuse keep theirs), then reloads
// the active tab once.
void applyLabel(FilePaneViewController *pane, int number);

} // namespace LabelMenu
