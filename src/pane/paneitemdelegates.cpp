/*
 * Paints list rows and icon cells from the model's roles for name, label colour, cut and hidden
 * state. The list delegate lays a tint under the cell and leaves the rest to the style, while the
 * icon delegate draws background, icon and name itself in a cell of fixed size. Neither keeps
 * state between calls, and both restore the painter after changing it, so cells can be painted in
 * any order.
 */
#include "pane/paneitemdelegates.h"

#include "pane/fileicons.h"
#include "pane/paneitemmodel.h"
#include "platform/pathcodec.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {
constexpr double tintAlpha = 0.28;
constexpr double selectedCellAlpha = 0.4;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
} // namespace

void PaneListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // The option passed in is const; the copy receives the index's text and icon, and the icon may
    // be replaced below.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QColor tag = index.data(PaneItemModel::TagColorRole).value<QColor>();
    if (tag.isValid() && !(opt.state & QStyle::State_Selected)) {
        // One band over the whole row, drawn in pieces by each cell.
        const QWidget *view = opt.widget;
        const int width = view ? qobject_cast<const QAbstractItemView *>(view)->viewport()->width()
                               : opt.rect.width();
        // Measured from the viewport's left edge, so the cells of a row all compute the same band:
        // a 600-pixel viewport gives one from 4 to 596.
        const QRect row(0, opt.rect.top(), width, opt.rect.height());
        painter->save();
        // Each cell shows only its slice of the band. Without the clip, the translucent tint would
        // build up with every column and paint over neighbours already drawn.
        painter->setClipRect(opt.rect);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(tag, tintAlpha));
        painter->drawRoundedRect(QRectF(row.adjusted(4, 1, -4, -1)), 4, 4);
        painter->restore();
    }
    if (index.column() == PaneItemModel::nameColumn
        && index.data(PaneItemModel::IsCutRole).toBool())
        opt.icon = FileIcons::dimmed(opt.icon, opt.decorationSize);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Comes after the tint, so that text and icon lie on top of it.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QSize PaneIconItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {cellWidth, cellHeight};
}

void PaneIconItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // Centred when the view grants more width: a rectangle 130 wide starting at 0 puts the cell at
    // 10.
    const QRect cell(option.rect.x() + (option.rect.width() - cellWidth) / 2, option.rect.y(),
                     cellWidth, cellHeight);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor tag = index.data(PaneItemModel::TagColorRole).value<QColor>();
    const bool cut = index.data(PaneItemModel::IsCutRole).toBool();
    const bool hidden = index.data(PaneItemModel::IsHiddenRole).toBool();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Stays invalid, and so undrawn, with neither selection nor label; the selection wins over the
    // label.
    QColor background;
    if (selected)
        background = withAlpha(option.palette.color(QPalette::Highlight), selectedCellAlpha);
    else if (tag.isValid())
        background = withAlpha(tag, tintAlpha);
    if (background.isValid()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(background);
        painter->drawRoundedRect(QRectF(cell), 8, 8);
    }

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect(cell.center().x() - iconSize / 2, cell.top() + 6, iconSize, iconSize);
    if (cut)
        painter->setOpacity(0.5);
    icon.paint(painter, iconRect);
    // Only the icon is faded; a cut item's name gets the secondary colour instead.
    painter->setOpacity(1.0);

    // Up to two lines; the second is shortened in the middle when the name goes on.
    const QRect textRect(cell.left() + 4, iconRect.bottom() + 5, cell.width() - 8,
                         cell.bottom() - iconRect.bottom() - 8);
    QFont font = option.font;
    // One point smaller, but at least 7; a font sized in pixels reports -1 and also ends at 7.
    font.setPointSizeF(qMax(7.0, font.pointSizeF() - 1));
    painter->setFont(font);
    painter->setPen((cut || hidden) ? PaneItemModel::secondaryTextColor()
                                    : option.palette.color(QPalette::Text));
    const QString name = PathCodec::displayName(index.data(PaneItemModel::NameRole).toString());
    const QFontMetrics metrics(font);
    // The layout only finds where lines break; the drawing is done by drawText below.
    QTextLayout layout(name, font);
    QTextOption textOption(Qt::AlignHCenter);
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no text range until its width is set, so this precedes textStart and
        // textLength.
        line.setLineWidth(textRect.width());
        // The second line takes all the remaining name, not just what fits, so that the elision
        // keeps its end, such as the extension.
        if (lines.size() == 1) {
            lines << metrics.elidedText(name.mid(line.textStart()), Qt::ElideMiddle,
                                        textRect.width());
        } else {
            lines << name.mid(line.textStart(), line.textLength());
        }
    }
    layout.endLayout();
    int y = textRect.top();
    for (const QString &line : std::as_const(lines)) {
        // Trimmed, because a space left at the break would push the centred line aside.
        painter->drawText(QRect(textRect.left(), y, textRect.width(), metrics.height()),
                          Qt::AlignHCenter | Qt::AlignTop, line.trimmed());
        y += metrics.height();
    }
    painter->restore();
}
