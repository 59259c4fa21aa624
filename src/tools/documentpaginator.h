#pragma once

#include "tools/documentreader.h"
#include "tools/toolerror.h"

#include <QFont>
#include <QSizeF>

#include <functional>
#include <optional>

class PlainTextStream;
class QPaintDevice;
class QPainter;
class QPdfWriter;
class QTextBlock;

// Paints a document on the pages of a PDF writer one page at a time. Each page is laid out
// from what the previous page left over plus the next piece of the document, so that no
// layout holds much more than two pages (QTextDocument's fixed-point coordinates overflow
// near 2,700 A4 pages at the writer's 1200 dpi, and memory stays bounded by the piece)
// and every line is drawn, text layer included, on exactly one page. Plain text is laid
// out on a thread of its own, a few pieces ahead of the painting, which takes about as
// long: the same layouts, painted in the same order. Used on one thread.
class DocumentPaginator
{
public:
    // frame: a page's text frame in the writer's device units.
    DocumentPaginator(QPdfWriter &writer, QPainter &painter, QSizeF frame, QFont font);

    // Whether plain text is laid out on a thread of its own (the default) or on the
    // painting thread. Where no thread can be had it is laid out here anyway.
    void setLayOutAhead(bool ahead) { m_layOutAhead = ahead; }

    // The number of pages painted. Errors: plain text that stops reading, or a stretch
    // (one huge table) too long to lay out at all.
    ToolResult<int> paint(const DocumentReader::Source &source);

    // Pages one layout may reach before the document counts as impossible to lay out.
    static constexpr int maxPagesPerLayout = 1000;

private:
    class Feed;
    class TextFeed;
    class DocumentFeed;

    // Takes the first pages of each chunk as soon as it is laid out, the last with all it
    // holds, and answers the document in which laying out goes on: the chunk itself, or
    // a new one when the chunk was handed on.
    using PagesReady = std::function<QTextDocument &(QTextDocument &chunk, int pages)>;
    // Lays the whole feed out, chunk after chunk, starting in chunk; device gives the
    // layouts their metrics. Errors as for paint().
    std::optional<ToolError> layOut(Feed &feed, QTextDocument &chunk, QPaintDevice &device,
                                    const PagesReady &ready) const;
    ToolResult<int> paint(Feed &feed, QTextDocument &chunk);
    // Nothing when no thread could be had to lay the text out.
    std::optional<ToolResult<int>> paintLaidOutAhead(PlainTextStream &text);
    void prepare(QTextDocument &chunk, QPaintDevice &device) const;
    static void keepShapes(QTextDocument &chunk);
    // The position where the content of pages from `page` on begins, when the layout can be
    // cut there (a line of the document's own flow, not inside a table); else -1.
    int cutBefore(QTextDocument &chunk, int page) const;
    static bool inOwnFlow(QTextDocument &chunk, const QTextBlock &block);
    void paintPages(QTextDocument &chunk, int count);
    void paintPage(QTextDocument &chunk, int page, const QList<QTextBlock> &continued);

    QPdfWriter &m_writer;
    QPainter &m_painter;
    QSizeF m_frame;
    QFont m_font;
    int m_painted = 0;
    bool m_layOutAhead = true;
};
