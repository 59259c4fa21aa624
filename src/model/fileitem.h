#pragma once

#include "platform/pathcodec.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// One file-system item as a pane shows it, read once and copied by value.
// A symbolic link to a folder counts as a folder (it can be opened); a dangling link is
// listed as a file without size. Nothing is refreshed after construction.
struct FileItem
{
    QUrl url;                // as given, not standardised
    QString name;            // last path component; "/" for the root
    // As shown: the name, or the path relative to a flat view's folder; raw bytes of a
    // name read as U+FFFD.
    QString displayName;
    bool isDirectory = false;
    bool isPackage = false;  // no packages on Linux
    bool isHidden = false;   // name begins with "."
    std::optional<qint64> size;          // absent for folders
    std::optional<QDateTime> dateModified;
    int labelNumber = 0;     // 0 none, 1 gray ... 7 orange
    bool isSymlink = false;

    // Nothing when the item cannot be read (gone, access denied).
    static std::optional<FileItem> fromURL(const QUrl &url);
    static std::optional<FileItem> fromPath(const QString &path);
    // The same record for the entry name of an open folder, read relative to the
    // folder's descriptor (no path lookup from the root). folderPath and nativeFolder
    // end with "/". Used by listings, which build thousands of records at once.
    static std::optional<FileItem> fromEntry(int folderFD, const QString &folderPath,
                                             const QByteArray &nativeFolder, const char *name);

    // Lossless: raw bytes of the name come back as PathCodec escapes.
    QString path() const { return PathCodec::fromUrl(url); }
    // The label's colour; invalid when the number is not 1 to 7.
    QColor labelColor() const { return colorForLabel(labelNumber); }
    static QColor colorForLabel(int number);
};
// Every member can be moved in memory as bytes, so listings grow without moving items.
Q_DECLARE_TYPEINFO(FileItem, Q_RELOCATABLE_TYPE);
