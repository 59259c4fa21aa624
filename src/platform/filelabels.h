#pragma once

#include "platform/result.h"

#include <QString>

// Colour labels kept in the freedesktop extended attribute "user.xdg.tags" as colour
// names (Gray, Green, Purple, Blue, Yellow, Red, Orange = label numbers 1 to 7); tags
// that are not colours are kept. A file system without user xattrs reads as 0.
namespace FileLabels {

inline constexpr const char *attributeName = "user.xdg.tags";

// 0 for none. Does not follow a symbolic link at the path.
int labelNumber(const QString &path);
int labelNumber(const QByteArray &nativePath);
int labelNumber(const char *nativePath);
// The same for the entry name of an open folder, read relative to the folder's
// descriptor where the kernel can (no lookup of the folder's path for every entry), else
// by the path nativeFolder + name; nativeFolder ends with "/".
int labelNumberAt(int folderFD, const QByteArray &nativeFolder, const char *name);
// Sets the one colour tag (0 removes it), keeping every other tag.
Status setLabelNumber(const QString &path, int number);

// "Gray" ... "Orange" for 1 to 7, empty otherwise.
QString colourName(int number);
// 1 to 7 for a colour name (any case), 0 otherwise.
int numberForName(const QString &name);

} // namespace FileLabels
