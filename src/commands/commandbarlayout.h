#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the command bar puts its cells, gear and handle for a width: a pure function of
// the bar's state, in the bar's own (top-left) coordinates.
//
// The grid has C = max(3, (A + 4) / 132) equal columns for the available width A. Headers
// and buttons take one cell each, in order, row by row; a header always starts a row.
namespace CommandBarLayout {

inline constexpr int cellHeight = 22;
inline constexpr int cellSpacing = 4;
inline constexpr int padding = 8;
inline constexpr int hintHeight = 30;
inline constexpr int collapsedHeight = 16;
inline constexpr int minimumColumns = 3;
inline constexpr int columnStep = 132; // a column of 128 and its gap

struct Input {
    int width = 0;
    bool collapsed = false;
    bool hint = false; // no commands: the hint label stands for the grid
    QSize hintSize;
    QList<bool> isHeader; // one per grid item, in order
};

struct Result {
    bool applies = true; // false: too narrow, frames and height stay as they are
    int height = hintHeight;
    int columns = 0;
    int rows = 0;
    QList<QRect> cells; // one per grid item
    QRect hint;
    QRect gear;
    QRect handle;
};

Result compute(const Input &input);

} // namespace CommandBarLayout
