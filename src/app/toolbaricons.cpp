/*
 * Draws the toolbar glyphs as strokes and packs them into icons. The public functions hand their
 * strokes, laid out on a 32 by 32 grid, to one shared template, which repeats them at four pixel
 * sizes. Nothing is cached: a call takes the palette colour of that moment, and an icon made
 * earlier keeps its old one.
 */
#include "app/toolbaricons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace ToolbarIcons {

namespace {

template <typename Draw>
QIcon make(Draw draw)
{
    QIcon icon;
    for (int size : {16, 22, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Size 16 scales by 0.5, which also thins the 2.2 pen to 1.1 pixels.
        painter.scale(size / 32.0, size / 32.0);
        QPen pen(QGuiApplication::palette().color(QPalette::WindowText), 2.2);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        draw(painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon sidebars()
{
    return make([](QPainter &p) {
        p.drawRoundedRect(QRectF(4, 6, 24, 20), 3, 3);
        p.drawLine(QPointF(12, 6), QPointF(12, 26));
        p.drawLine(QPointF(6.5, 11), QPointF(9.5, 11));
        p.drawLine(QPointF(6.5, 15), QPointF(9.5, 15));
    });
}

QIcon singlePane()
{
    return make([](QPainter &p) {
        p.drawRoundedRect(QRectF(4, 6, 24, 20), 3, 3);
        p.drawLine(QPointF(16, 6), QPointF(16, 26));
    });
}

QIcon preview()
{
    return make([](QPainter &p) {
        QPainterPath eye;
        eye.moveTo(3, 16);
        eye.quadTo(16, 3, 29, 16);
        eye.quadTo(16, 29, 3, 16);
        p.drawPath(eye);
        p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    });
}

} // namespace ToolbarIcons
