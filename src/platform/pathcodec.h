#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The one lossless bridge between file names as the system stores them (bytes) and the
// QStrings the rest of the program carries. Valid UTF-8 decodes as usual; every byte that
// is not part of a valid UTF-8 sequence becomes the lone surrogate U+DC00 + byte, which no
// valid name can produce, and encodes back to the same byte. Any thread.
//
// Use encode() wherever a path reaches a system call, decode() wherever a name comes back
// from one, and displayName() for text a person reads. QFile::encodeName/decodeName,
// QFileInfo and QUrl::fromLocalFile lose such bytes and must not see these paths.
namespace PathCodec {

QString decode(const char *bytes, qsizetype length);
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &path);

// True when the string holds escaped bytes (a name that is not valid UTF-8).
bool hasEscapes(const QString &path);

// The text shown for a name or path: each escaped byte as U+FFFD.
QString displayName(const QString &path);

// A path as text for a text store (JSON settings): the path itself when it holds no raw
// bytes, else its "file:" URI; fromStoredText reads both back.
QString toStoredText(const QString &path);
QString fromStoredText(const QString &text);

// The name a person typed over the shown form of original, with original's raw bytes
// kept wherever the text around them was left as shown: only what was changed becomes
// new text. Unchanged text gives original back.
QString restoreEscapes(const QString &edited, const QString &original);

// A "file:" URL whose path carries the exact bytes, percent-encoded. For a valid name it
// equals QUrl::fromLocalFile's, so URLs compare equal whoever made them. toUriBytes is the
// all-ASCII form other Linux file managers read and write in text/uri-list.
QUrl toUrl(const QString &path);
QByteArray toUriBytes(const QString &path);
// The local path of a "file:" URL (host empty or "localhost"), else an empty string.
QString fromUrl(const QUrl &url);

} // namespace PathCodec
