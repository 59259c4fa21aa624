#pragma once

#include <QIcon>

// The toolbar's glyphs, drawn in the palette's text colour so they match any theme and
// need no icon theme installed.
namespace ToolbarIcons {
QIcon sidebars();
QIcon singlePane();
QIcon preview();
} // namespace ToolbarIcons
