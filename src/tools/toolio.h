#pragma once

#include "tools/toolerror.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Standard output and error of the command-line tools, the one gate every input file
// passes, and the windowless application object the tools need for fonts and painting.
// Paths are the lossless strings of PathCodec: they are encoded only where they reach
// the system and shown through PathCodec::displayName.
namespace ToolIO {

// One result line on standard output: marker (always Spanish, e.g. "PDF: ") and a name,
// the name in its own bytes.
void printResult(const char *marker, const QString &name);
// One failed input on standard error: "name: description" and a line break, every name in
// the very bytes it has on disk (a name that is not UTF-8 included).
void printFailure(const QString &name, const QString &description);
// "path: description" and a line break on standard error, the path in the very bytes it
// was given as (a name that is not UTF-8 included).
void printPathFailure(const QString &path, const QString &description);
// A usage error or a whole-run message on standard error, without a line break.
void printMessage(const QString &text);

// The file name of path without its last extension ("a.tar.gz" -> "a.tar"; a name
// whose only dot leads it has no extension).
QString baseName(const QString &path);
// The last component of path, its extension (lower case, empty when none), and the
// absolute path of the folder holding it; no file-system access beyond the working
// folder, so every byte of the name is kept.
QString fileName(const QString &path);
QString suffix(const QString &path);
QString absolutePath(const QString &path);
QString folderOf(const QString &path);

// Reads of inputs stop here: a larger file (or one that grows past it while read, or a
// system file that does not state its size) is refused as too large.
inline constexpr qint64 maxInputBytes = qint64(1) << 30;

// "not a regular file": the answer to a FIFO, device, socket or folder given as input.
ToolError notRegularFile();
ToolError tooLarge();

// An input opened for reading only after its checks: the open never waits (O_NONBLOCK,
// so a FIFO without a writer cannot hang the tool) and anything but a regular file is
// refused on the descriptor itself, so no later name lookup can swap the file. Libraries
// that want a name get procPath(), which names this very open file. Any thread.
class InputFile
{
public:
    static ToolResult<InputFile> open(const QString &path);

    InputFile(InputFile &&other) noexcept;
    InputFile &operator=(InputFile &&other) = delete;
    InputFile(const InputFile &) = delete;
    ~InputFile();

    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    // "/proc/self/fd/N": opening it opens the checked file again with its own offset.
    // A child process sees it only when the descriptor is passed on (inheritInChild).
    QByteArray procPath() const;
    QString procPathString() const { return QString::fromLatin1(procPath()); }
    // The whole content from offset 0, at most maxInputBytes.
    ToolResult<QByteArray> readAll() const;
    // Up to size bytes from offset (fewer at the end of the file).
    ToolResult<QByteArray> readAt(qint64 offset, qint64 size) const;

private:
    explicit InputFile(int fd, qint64 size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    qint64 m_size = 0;
};

// Clears close-on-exec of fd in a child process only; for QProcess::setChildProcessModifier
// (async-signal-safe).
void inheritInChild(int fd);

// The whole content of a regular file, at most maxInputBytes.
ToolResult<QByteArray> readFile(const QString &path);

// The picture in a file, turned upright by its orientation tag and, when fitInto is
// valid, decoded straight at the size that fits it (proportions kept, small pictures
// enlarged). Error: undecodable, whatever keeps the picture from being had: the file is
// missing, may not be read or is no regular file (refused before a byte is read), it is
// no picture, or the decoder reports missing or damaged data (a truncated JPEG) instead of
// handing back a partly grey picture.
ToolResult<QImage> readImage(const QString &path, const ToolError &undecodable, QSize fitInto = {});
// The picture held in bytes, or a null image when they do not decode (a truncated JPEG
// included); the decoder's own complaints stay off standard error.
QImage decodeImage(const QByteArray &bytes);
// The PNG encoding of image; empty when it cannot be encoded.
QByteArray encodePNG(const QImage &image);

// Makes an offscreen QGuiApplication when no application object exists yet; the tools
// run before (and instead of) the windowed application and need one for fonts. Qt
// never sees the process's own arguments.
void ensureApplication();

// Collects what the tools print while it lives, instead of writing it (tests).
class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    QByteArray out;
    QByteArray err;
};

} // namespace ToolIO
