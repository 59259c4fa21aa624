#pragma once

#include <QList>
#include <QUrl>

#include <optional>

// The user's favourite folders, one ordered list of paths shared by every sidebar and kept
// under "sidebarFavorites". No cached copy: each call reads and writes the whole list.
// Main thread.
namespace FavoritesStore {

inline constexpr const char *key = "sidebarFavorites";
inline constexpr const char *changed = "Talvorandix.favoritesChanged";
// The system favourites as last imported: only what is new there since is imported
// again, so a folder the user removed here stays removed.
inline constexpr const char *importedKey = "sidebarFavoritesImported";

// The favourites in order; the first read with no stored list fills it (from the system
// favourites, else home, Desktop, Documents, Downloads, /Applications that exist) and
// stores it without posting.
QList<QUrl> urls();
// Adds the folder at index (clamped) unless its path is listed already.
void insert(const QUrl &url, int index);
// Moves a listed folder to index, counted in the list before the move.
void move(const QUrl &url, int index);
// Removes every entry of that path; stores and posts even when none was listed.
void remove(const QUrl &url);
// Appends the system favourites that are new since the last import and not yet listed:
// how many, or nothing when the system list is unreadable or empty. A bookmarks file too
// large to read is told to the user once.
std::optional<int> syncWithFinder();
// Watches the system favourites file and imports what shows up there; once per process.
void startFinderAutoSync();
// Whether a watch is armed right now (none during the quiet second after an event).
bool isWatchingFinder();
// Stops watching (tests).
void stopFinderAutoSync();

} // namespace FavoritesStore
