#pragma once

#include "platform/pathcodec.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <climits>
#include <optional>

// One file-system item as a pane shows it, read once and copied by value.
// A symbolic link to a folder counts as a folder (it can be opened); a dangling link is
// listed as a file without size. Nothing is refreshed after construction.
// Listings hold hundreds of thousands of these, so the record is kept small: the folder
// text is one string shared by every item of a listing, the shown name is stored only
// where it differs from the name, and the date is an integer made into a QDateTime when
// asked.
struct FileItem {
    QString name; // last path component; "/" for the root
    bool isDirectory = false;
    bool isPackage = false; // no packages on Linux
    bool isHidden = false; // name begins with "."
    bool isSymlink = false;
    int labelNumber = 0; // 0 none, 1 gray ... 7 orange
    std::optional<qint64> size; // absent for folders

    // Nothing when the item cannot be read (gone, access denied).
    static std::optional<FileItem> fromURL(const QUrl &url);
    static std::optional<FileItem> fromPath(const QString &path);
    // The same record for the entry name of an open folder, read relative to the
    // folder's descriptor (no path lookup from the root). folderPath and nativeFolder
    // end with "/"; every record of one folder shares folderPath's storage. Used by
    // listings, which build thousands of records at once; without readLabel the label
    // stays 0 for the listing to read later.
    static std::optional<FileItem> fromEntry(int folderFD, const QString &folderPath,
                                             const QByteArray &nativeFolder, const char *name,
                                             bool readLabel = true);

    // As given to fromURL (not standardised), else the folder's path plus the name.
    QUrl url() const;
    void setUrl(const QUrl &url);
    // Lossless: raw bytes of the name come back as PathCodec escapes.
    QString path() const;

    // As shown: the name, or the path relative to a flat view's folder; raw bytes of a
    // name read as U+FFFD.
    const QString &displayName() const { return m_displayName.isNull() ? name : m_displayName; }
    void setDisplayName(const QString &text);

    std::optional<QDateTime> dateModified() const;
    // Milliseconds since the epoch; LLONG_MIN when there is no date. Cheap, for sorting.
    qint64 modifiedMSecs() const { return m_modifiedMSecs; }

    // The label's colour; invalid when the number is not 1 to 7.
    QColor labelColor() const { return colorForLabel(labelNumber); }
    static QColor colorForLabel(int number);

private:
    QString m_folder; // ends with "/"; unused when m_url is set
    QString m_displayName; // null while it equals name
    QUrl m_url; // only a URL given from outside, kept exactly as given
    qint64 m_modifiedMSecs = LLONG_MIN;
};
// Every member can be moved in memory as bytes, so listings grow without moving items.
Q_DECLARE_TYPEINFO(FileItem, Q_RELOCATABLE_TYPE);
