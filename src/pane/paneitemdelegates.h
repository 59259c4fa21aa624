#pragma once

#include <QStyledItemDelegate>

// Draws a list row's cells: the colour-label tint as one rounded band across the row
// (not on selected rows) and the icon of a cut item at half opacity.
class PaneListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

// Draws an icon-view cell: a 48-pixel icon over up to two lines of the name, on a rounded
// background that shows the selection or the colour label.
class PaneIconItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int cellWidth = 110;
    static constexpr int cellHeight = 92;
    static constexpr int iconSize = 48;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
