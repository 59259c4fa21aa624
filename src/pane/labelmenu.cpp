/*
 * Builds the submenu that puts a colour label on the selected items, and applies the choice. One
 * fixed table supplies number, name and colour; the menu gets an action per entry, in table order.
 * Triggering one writes its number to whatever the pane has selected at that moment, then reads
 * the listing again.
 */
#include "pane/labelmenu.h"

#include "model/directorymodel.h"
#include "model/l10n.h"
#include "pane/filepaneviewcontroller.h"
#include "platform/filelabels.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace LabelMenu {

// Built on the first call and kept, so the names stay in the language chosen then.
const QList<LabelName> &labelNames()
{
    // The colours are those the views tint labelled items with.
    static const QList<LabelName> names = {
        {0, L10n::tr(QStringLiteral("Sin etiqueta"), QStringLiteral("No Label")), QColor()},
        {6, L10n::tr(QStringLiteral("Rojo"), QStringLiteral("Red")), FileItem::colorForLabel(6)},
        {7, L10n::tr(QStringLiteral("Naranja"), QStringLiteral("Orange")),
         FileItem::colorForLabel(7)},
        {5, L10n::tr(QStringLiteral("Amarillo"), QStringLiteral("Yellow")),
         FileItem::colorForLabel(5)},
        {2, L10n::tr(QStringLiteral("Verde"), QStringLiteral("Green")), FileItem::colorForLabel(2)},
        {4, L10n::tr(QStringLiteral("Azul"), QStringLiteral("Blue")), FileItem::colorForLabel(4)},
        {3, L10n::tr(QStringLiteral("Morado"), QStringLiteral("Purple")),
         FileItem::colorForLabel(3)},
        {1, L10n::tr(QStringLiteral("Gris"), QStringLiteral("Gray")), FileItem::colorForLabel(1)},
    };
    return names;
}

QIcon circleImage(const QColor &color)
{
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        // At scale 2 the pixmap has 24 x 24 pixels, but its device pixel ratio keeps the painter
        // in 12 x 12 units, so the same circle comes out 20 pixels wide.
        QPixmap pixmap(QSize(12, 12) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(1, 1, 10, 10));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QMenu *labelSubmenu(FilePaneViewController *pane, QWidget *parent)
{
    auto *menu = new QMenu(L10n::tr(QStringLiteral("Etiqueta"), QStringLiteral("Label")), parent);
    QPointer<FilePaneViewController> weak(pane);
    for (const LabelName &label : labelNames()) {
        QAction *action = menu->addAction(label.name);
        action->setData(label.number);
        // The entry for number 0 has an invalid colour and so gets no circle.
        if (label.color.isValid())
            action->setIcon(circleImage(label.color));
        const int number = label.number;
        // With the pane as context, the connection ends with it, even if the menu lives on under
        // another parent.
        QObject::connect(action, &QAction::triggered, pane, [weak, number] {
            if (weak)
                applyLabel(weak, number);
        });
    }
    return menu;
}

void applyLabel(FilePaneViewController *pane, int number)
{
    const QList<FileItem> items = pane->selectedItems();
    for (const FileItem &item : items)
        (void)FileLabels::setLabelNumber(item.path(), number); // refusals are skipped
    // Once after the loop, not per item; it also runs when nothing was selected.
    pane->activeModel()->reload();
}

} // namespace LabelMenu
