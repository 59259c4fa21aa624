#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The visor's hot key choices; the raw values are what "visorHotKey" stores.
enum class VisorHotKey { optionSpace = 0, controlSpace = 1, controlOptionSpace = 2, f13 = 3 };

// A case for 0 to 3, nothing otherwise.
std::optional<VisorHotKey> visorHotKeyFromRaw(qint64 raw);

// Whether hidden items are listed, process-wide. Main thread.
namespace ViewSettings {
inline constexpr const char *showHiddenFilesKey = "showHiddenFiles";
inline constexpr const char *showHiddenChanged = "Talvorandix.showHiddenChanged";

bool showHiddenFiles();
// Stores and posts "Talvorandix.showHiddenChanged", also when the value is unchanged.
void setShowHiddenFiles(bool show);
} // namespace ViewSettings

// The panes' start folders and the visor hot key. Main thread.
namespace AppSettings {
inline constexpr const char *leftStartPathKey = "leftStartPath";
inline constexpr const char *rightStartPathKey = "rightStartPath";
inline constexpr const char *visorHotKeyKey = "visorHotKey";
inline constexpr const char *changed = "Talvorandix.settingsChanged";

QUrl leftStartURL();
void setLeftStartURL(const QUrl &url);
// Downloads when that folder exists, else home, unless a stored path exists.
QUrl rightStartURL();
void setRightStartURL(const QUrl &url);

VisorHotKey visorHotKey();
// Stores, then posts the change; the hot-key manager registers the key again as it
// receives the notification, before this returns.
void setVisorHotKey(VisorHotKey key);
} // namespace AppSettings
