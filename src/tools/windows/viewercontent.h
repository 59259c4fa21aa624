#pragma once

#include "platform/backgroundwork.h"

#include <QByteArray>
#include <QString>

// What the built-in viewer reads of a file and how it shows it as text or as a hex dump.
// Any thread.
namespace ViewerContent {

inline constexpr qint64 keptBytes = 4 * 1024 * 1024; // 4 MiB stay in memory
inline constexpr qint64 hexBytes = 1024 * 1024; // the dump covers 1 MiB
inline constexpr int hexLineLength = 8 + 2 + 47 + 2 + 16; // offset, bytes, characters

struct Start {
    QByteArray data; // at most keptBytes
    bool truncated = false; // the file holds more than keptBytes
};

// Reads the beginning of a regular file, up to the size its open found (or its end, when
// it holds less or said no size). Anything else (a FIFO, a device, a folder, an
// item that is gone or unreadable) gives empty data without a read that could wait: the
// file is opened non-blocking and checked on its descriptor before the first read. A
// medium that stops answering is waited for only until cancel is set or the application
// ends; what was read by then is all there is.
Start readStart(const QString &path, const CancelToken &token = {});

// The bytes as strict UTF-8, else as Latin-1. When the data was cut at the limit, a
// multi-byte character left incomplete by the cut is dropped before the check.
QString text(const QByteArray &data, bool truncated);

// Lines of "offset  hex bytes  ASCII" for the first 1 MiB, 16 bytes a line, then the
// limit note when there is more; no line break after the last line. Empty when the token
// is cancelled meanwhile.
QString hexDump(const QByteArray &data, const CancelToken &token = {});

// The size of the kept bytes, and the note when only the file's beginning is kept.
QString infoLine(qint64 keptSize, bool truncated);

} // namespace ViewerContent
