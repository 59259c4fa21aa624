#pragma once

#include <Qt>

class QMimeData;

// What a sidebar accepts when something is dropped between its rows: favourites dragged
// within a sidebar are moved, folders from elsewhere become favourites, anything else is
// refused. Main thread.
namespace SidebarDrop {

inline constexpr const char *dragType = "com.brevlin.talvorandix.sidebar-item";

// The operation for a drop at childIndex of the favourites group (-1: onto a row);
// onFavoritesGroup is false for the other group and the top level.
Qt::DropAction validate(bool onFavoritesGroup, int childIndex, const QMimeData *data);
// Carries the drop out; childIndex counts the special rows (specialsCount) in front of
// the favourites. True when the favourites changed or a move was asked.
bool accept(int childIndex, int specialsCount, const QMimeData *data);

} // namespace SidebarDrop
