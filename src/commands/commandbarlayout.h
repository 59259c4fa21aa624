#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the command bar puts its cells, gear and handle for a width: a pure function of
// the bar's state, in the bar's own (top-left) coordinates.
//
// Section headers stand in a column of their own at the left; each section starts a row,
// and its buttons wrap into further rows under the buttons, never under the headers. The
// button area is a grid of narrow columns, and a button spans as many of them as its
// title needs, so every title fits whole while the buttons still line up.
namespace CommandBarLayout {

inline constexpr int cellHeight = 22;
inline constexpr int cellSpacing = 4;
inline constexpr int padding = 8;
inline constexpr int hintHeight = 30;
inline constexpr int collapsedHeight = 16;
inline constexpr int minimumColumnWidth = 64; // two columns and a gap: 132

struct Item
{
    bool isHeader = false;
    int width = 0; // what the header's or button's title needs, margins included
};

struct Input
{
    int width = 0;
    bool collapsed = false;
    bool hint = false; // no commands: the hint label stands for the grid
    QSize hintSize;
    QList<Item> items; // the grid items in order
};

struct Result
{
    bool applies = true; // false: too narrow, frames and height stay as they are
    int height = hintHeight;
    int columns = 0; // grid columns of the button area
    int rows = 0;
    QList<QRect> cells; // one per grid item
    QRect hint;
    QRect gear;
    QRect handle;
};

Result compute(const Input &input);

} // namespace CommandBarLayout
