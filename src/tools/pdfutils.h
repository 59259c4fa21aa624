#pragma once

#include <QStringList>

// `--merge-pdf` and `--pdf-to-png`. Main thread; `toPNG` renders pages on worker
// threads (one document instance each) and writes the results in page order.
namespace PDFUtils {

// The pages of every input, in argument order, into "combinado.pdf" / "combined.pdf" in
// the first input's folder. Fewer than two paths is a usage error; an unreadable PDF
// stops at once, naming the path as it was passed, and writes nothing.
int merge(const QStringList &paths);

// Every page of every PDF rendered at twice its size in points (144 dpi) on white,
// as "base.png" for a one-page document, else "base p1.png", "base p2.png", ...
// A page that cannot be rendered or written is reported and makes the result 1.
int toPNG(const QStringList &paths);

} // namespace PDFUtils
