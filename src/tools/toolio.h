#pragma once

#include "tools/toolerror.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Standard output and error of the command-line tools, and the windowless application
// object they need for fonts and painting. Main thread.
namespace ToolIO {

// One result line on standard output: marker (always Spanish, e.g. "PDF: ") and a name.
void printResult(const char *marker, const QString &name);
// One failed input on standard error: "name: description" and a line break.
void printFailure(const QString &name, const QString &description);
// A usage error or a whole-run message on standard error, without a line break.
void printMessage(const QString &text);

// The file name of path without its last extension ("a.tar.gz" -> "a.tar"; a name
// whose only dot leads it has no extension).
QString baseName(const QString &path);

// The whole content of a file, or the system's error (a folder reads as EISDIR).
ToolResult<QByteArray> readFile(const QString &path);

// The picture in a file, turned upright by its orientation tag and, when fitInto is
// valid, decoded straight at the size that fits it (proportions kept, small pictures
// enlarged). Errors: the system's error when the file cannot be opened, else
// undecodable.
ToolResult<QImage> readImage(const QString &path, const ToolError &undecodable, QSize fitInto = {});
// The PNG encoding of image; empty when it cannot be encoded.
QByteArray encodePNG(const QImage &image);

// Makes an offscreen QGuiApplication when no application object exists yet; the tools
// run before (and instead of) the windowed application and need one for fonts.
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
