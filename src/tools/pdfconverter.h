#pragma once

#include "tools/toolerror.h"

#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

// `--to-pdf`: every input becomes a PDF next to it, named after it with ".pdf". An
// image becomes one page exactly as large as the picture (at half its pixel size in
// points, shrunk to fit 503 x 750) plus a 46-point margin; any other file is read as a
// document (DocumentReader) and laid out on A4 pages in a 503 x 750 frame.
// Main thread; makes its own windowless application object when none exists.
namespace PDFConverter {

// Extensions (lower case) of the inputs converted as images.
const QStringList &imageExtensions();
bool isImagePath(const QString &path);

// Converts each path, printing "PDF: name" per result and "name: error" per failure;
// 0 when every path succeeded, else 1.
int convert(const QStringList &paths);

// One input; returns the full path of the PDF written. Errors: code 3 (the PDF could
// not be made), 4 (unreadable image), 2 (empty or unreadable document), or the
// system's error for the file or the folder.
ToolResult<QString> convertImage(const QString &source);
ToolResult<QString> convertDocument(const QString &source);

// Page of an image of the given pixel size, in points.
QSizeF imagePageSize(QSize pixels);

} // namespace PDFConverter
