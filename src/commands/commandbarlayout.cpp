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

    // A long custom category may not take more than a third of the bar.
    int headerWidth = 0;
    for (const Item &item : input.items) {
        if (item.isHeader)
            headerWidth = std::max(headerWidth, item.width);
    }
    headerWidth = std::min(headerWidth, available / 3);
    const int buttonsLeft = padding + (headerWidth > 0 ? headerWidth + cellSpacing : 0);
    const int buttonsWidth = padding + available - buttonsLeft;
    r.columns = std::max(1, (buttonsWidth + cellSpacing) / (minimumColumnWidth + cellSpacing));
    const double column = double(buttonsWidth - cellSpacing * (r.columns - 1)) / r.columns;
    auto x = [&](int c) { return int(std::lround(buttonsLeft + c * (column + cellSpacing))); };

    int row = -1;
    int next = 0; // the first free column of the current row
    bool rowUsed = true; // a new row is needed before the first item
    auto newRow = [&] {
        ++row;
        next = 0;
        rowUsed = false;
    };
    for (const Item &item : input.items) {
        if (item.isHeader) {
            if (rowUsed)
                newRow();
            rowUsed = true;
            r.cells.append(
                QRect(padding, 6 + (cellHeight + cellSpacing) * row, headerWidth, cellHeight));
            continue;
        }
        const int span =
            std::clamp(int(std::ceil((item.width + cellSpacing) / (column + cellSpacing) - 1e-9)),
                       1, r.columns);
        if (row < 0 || next + span > r.columns)
            newRow();
        rowUsed = true;
        const int left = x(next);
        const int right = x(next + span) - cellSpacing;
        r.cells.append(QRect(left, 6 + (cellHeight + cellSpacing) * row, right - left, cellHeight));
        next += span;
    }
    r.rows = std::max(1, row + 1);
    r.height = cellHeight * r.rows + cellSpacing * (r.rows - 1) + 18;
    r.gear = QRect(w - 28, 7, 20, 20);
    r.handle = QRect(w - 28, 31, 20, 18);
    return r;
}

} // namespace CommandBarLayout
