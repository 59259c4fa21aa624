/*
 * Computes the bar's geometry, leaving early when collapsed, too narrow or showing the hint.
 * Collapsed is tested first, so it works at any width. The grid first gives items a column and
 * row, then turns these into a height and pixel rectangles.
 */
#include "commands/commandbarlayout.h"

#include <algorithm>
#include <cmath>

namespace CommandBarLayout {

Result compute(const Input &input)
{
    Result r;
    const int w = input.width;
    if (input.collapsed) {
        r.height = collapsedHeight;
        r.handle = QRect(w - 30, collapsedHeight - 1 - 14, 22, 14);
        return r;
    }
    // The right edge keeps room for the gear and the handle.
    const int available = w - 2 * padding - 26;
    if (available <= 100) {
        r.applies = false;
        return r;
    }
    if (input.hint) {
        r.height = hintHeight;
        r.hint = QRect(QPoint(padding, (hintHeight - input.hintSize.height()) / 2), input.hintSize);
        r.gear = QRect(w - 28, 5, 20, 20);
        r.handle = QRect(w - 52, 6, 20, 18);
        return r;
    }

    // Width 400 leaves 358 available: 362 / 132 gives 2, raised to 3 columns.
    r.columns = std::max(minimumColumns, (available + cellSpacing) / columnStep);
    QList<QPoint> places; // (column, row)
    int row = 0;
    int column = 0;
    for (bool header : input.isHeader) {
        if (header && column != 0) {
            ++row;
            column = 0;
        }
        places.append(QPoint(column, row));
        if (++column == r.columns) {
            ++row;
            column = 0;
        }
    }
    // Taken from the last place because row has already moved on when the last row is full.
    r.rows = places.isEmpty() ? 1 : places.last().y() + 1;
    r.height = cellHeight * r.rows + cellSpacing * (r.rows - 1) + 18;
    const double cell = double(available - cellSpacing * (r.columns - 1)) / r.columns;
    for (const QPoint &p : places) {
        const double left = padding + p.x() * (cell + cellSpacing);
        const int x = int(std::lround(left));
        // Both edges are rounded, not the width, so errors do not add up: at width 400 the cells
        // start at 8, 129 and 249 and are 117, 116 and 117 wide.
        r.cells.append(QRect(x, 6 + (cellHeight + cellSpacing) * p.y(),
                             int(std::lround(left + cell)) - x, cellHeight));
    }
    r.gear = QRect(w - 28, 7, 20, 20);
    r.handle = QRect(w - 28, 31, 20, 18);
    return r;
}

} // namespace CommandBarLayout
