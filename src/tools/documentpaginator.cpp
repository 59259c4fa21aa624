#include "tools/documentpaginator.h"

#include "model/l10n.h"
#include "tools/laidoutchunks.h"
#include "tools/plaintextstream.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QThread>

#include <QHash>
#include <QSet>
#include <QTextList>

#include <algorithm>
#include <memory>

namespace {

// The first piece of a document laid out; later pieces hold about pagesPerLayout pages.
constexpr qsizetype firstPieceChars = 8192;
constexpr int pagesPerLayout = 16;

// On list items of the source from the second on: the item's number in its list. A list
// cut between two layouts goes on with this number in the later one.
constexpr int itemNumberProperty = QTextFormat::UserProperty + 1;
// On the hidden items put before such a list's first item, so that it counts from there.
constexpr int placeholderProperty = QTextFormat::UserProperty + 2;

ToolError tooLongToLayOut()
{
    return ToolError::tool(
        3, L10n::tr(QStringLiteral("el documento tiene un tramo demasiado largo para paginarlo"),
                    QStringLiteral("the document has a stretch too long to lay out on pages")));
}

} // namespace

// Where the pages' content comes from: appends the next piece to the chunk being laid out,
// and replaces the chunk with what it holds from a position on.
class DocumentPaginator::Feed
{
public:
    virtual ~Feed() = default;
    virtual bool atEnd() const = 0;
    virtual void append(QTextDocument &chunk, qsizetype chars) = 0;
    virtual void keepFrom(QTextDocument &chunk, int position) = 0;
    // What keeps the rest of the document from being read, once it happened.
    virtual std::optional<ToolError> failure() const = 0;
};

class DocumentPaginator::TextFeed : public Feed
{
public:
    explicit TextFeed(PlainTextStream &text) : m_text(text) {}

    bool atEnd() const override { return m_text.atEnd(); }

    void append(QTextDocument &chunk, qsizetype chars) override
    {
        m_current += m_text.read(chars);
        // Plain text keeps one document position per character, so positions in the chunk
        // are offsets in m_current.
        chunk.setPlainText(m_current);
    }

    void keepFrom(QTextDocument &chunk, int position) override
    {
        m_current.remove(0, position);
        chunk.setPlainText(m_current);
    }

    std::optional<ToolError> failure() const override { return m_text.failure(); }

private:
    PlainTextStream &m_text;
    QString m_current;
};

class DocumentPaginator::DocumentFeed : public Feed
{
public:
    explicit DocumentFeed(DocumentReader::LocalDocument &source)
        : m_source(source), m_it(source.rootFrame()->begin())
    {
        numberListItems();
    }

    bool atEnd() const override { return m_it.atEnd(); }

    void append(QTextDocument &chunk, qsizetype chars) override
    {
        // Whole paragraphs and whole tables of the source, in its order.
        const int start = m_position;
        while (!m_it.atEnd() && m_position - start < chars) {
            if (QTextFrame *frame = m_it.currentFrame())
                m_position = frame->lastPosition() + 1;
            else
                m_position = m_it.currentBlock().position() + m_it.currentBlock().length();
            ++m_it;
        }
        // A selection that reaches into a table takes all of it: a piece that stops before
        // one ends at the character that opens it.
        if (!m_it.atEnd() && m_it.currentFrame())
            m_position = m_it.currentFrame()->firstPosition() - 1;
        QTextCursor from(&m_source);
        from.setPosition(start);
        from.setPosition(std::min(m_position, m_source.characterCount() - 1),
                         QTextCursor::KeepAnchor);
        QTextCursor to(&chunk);
        to.movePosition(QTextCursor::End);
        to.beginEditBlock();
        const int end = to.position();
        to.insertFragment(from.selection());
        // A piece starts at a paragraph: the fragment brings that paragraph whole, and the
        // empty paragraph it was put after is left over (a blank line, or an empty list
        // item). Before a table one paragraph must stay.
        const QTextBlock left = chunk.findBlock(end);
        if (start > 0 && left.length() == 1 && left.next().isValid()
            && inOwnFlow(chunk, left.next()) && left.next().position() == end + 1) {
            QTextCursor extra(&chunk);
            extra.setPosition(end);
            extra.setPosition(end + 1, QTextCursor::KeepAnchor);
            extra.removeSelectedText();
        }
        continueLists(chunk);
        to.endEditBlock();
    }

    void keepFrom(QTextDocument &chunk, int position) override
    {
        // The hidden items of the pages already painted go with them.
        for (QTextBlock block = chunk.findBlock(position);
             block.isValid() && block.position() == position
             && block.blockFormat().hasProperty(placeholderProperty);
             block = block.next()) {
            position = block.next().isValid() ? block.next().position() : position;
        }
        // Removed in place: the paragraph the cut runs through keeps its format.
        QTextCursor painted(&chunk);
        painted.beginEditBlock();
        painted.setPosition(position);
        painted.setPosition(0, QTextCursor::KeepAnchor);
        painted.removeSelectedText();
        continueLists(chunk);
        painted.endEditBlock();
    }

    std::optional<ToolError> failure() const override { return std::nullopt; }

private:
    // Each piece put into a layout makes lists of its own, counting from 1: every item
    // carries its number in the source, written once here.
    void numberListItems()
    {
        m_source.setUndoRedoEnabled(false);
        QHash<const QTextList *, int> counts;
        QTextCursor cursor(&m_source);
        cursor.beginEditBlock();
        for (QTextBlock block = m_source.begin(); block.isValid(); block = block.next()) {
            const QTextList *list = block.textList();
            if (!list)
                continue;
            const int number = ++counts[list];
            if (number == 1)
                continue;
            QTextBlockFormat format;
            format.setProperty(itemNumberProperty, number);
            cursor.setPosition(block.position());
            cursor.mergeBlockFormat(format);
        }
        cursor.endEditBlock();
    }

    // A list of the chunk whose first item is not the first of its list in the source is
    // preceded by hidden items of the same list, as many as came before it there.
    static void continueLists(QTextDocument &chunk)
    {
        QSet<const QTextList *> seen;
        QList<QTextBlock> firsts;
        for (QTextBlock block = chunk.begin(); block.isValid(); block = block.next()) {
            const QTextList *list = block.textList();
            if (list && !seen.contains(list)) {
                seen.insert(list);
                firsts << block;
            }
        }
        // From the end: inserting moves the positions of what follows.
        for (auto it = firsts.crbegin(); it != firsts.crend(); ++it) {
            const QTextBlockFormat format = it->blockFormat();
            const int missing = format.intProperty(itemNumberProperty) - 1;
            if (format.hasProperty(placeholderProperty) || missing <= 0)
                continue;
            const int position = it->position();
            QTextCursor cursor(&chunk);
            cursor.setPosition(position);
            cursor.beginEditBlock();
            QTextBlockFormat hidden = format;
            hidden.setProperty(placeholderProperty, true);
            cursor.setBlockFormat(hidden);
            for (int i = 1; i < missing; ++i)
                cursor.insertBlock(hidden, QTextCharFormat());
            cursor.insertBlock(format);
            for (QTextBlock block = chunk.findBlock(position);
                 block.isValid() && block != cursor.block(); block = block.next())
                block.setVisible(false);
            chunk.markContentsDirty(position, cursor.position() - position);
            cursor.endEditBlock();
        }
    }

    DocumentReader::LocalDocument &m_source;
    QTextFrame::iterator m_it;
    int m_position = 0;
};

DocumentPaginator::DocumentPaginator(QPdfWriter &writer, QPainter &painter, QSizeF frame,
                                     QFont font)
    : m_writer(writer), m_painter(painter), m_frame(frame), m_font(std::move(font))
{
}

ToolResult<int> DocumentPaginator::paint(const DocumentReader::Source &source)
{
    if (source.plainText) {
        if (m_layOutAhead) {
            if (std::optional<ToolResult<int>> painted = paintLaidOutAhead(*source.plainText))
                return *painted;
        }
        QTextDocument chunk;
        TextFeed feed(*source.plainText);
        return paint(feed, chunk);
    }
    const std::unique_ptr<DocumentReader::LocalDocument> chunk = source.document->sibling();
    DocumentFeed feed(*source.document);
    return paint(feed, *chunk);
}

void DocumentPaginator::prepare(QTextDocument &chunk, QPaintDevice &device) const
{
    // Set anew and back, the size gives the copy a private of its own: a font's private
    // remembers the engines of the thread that used it last, and the documents of two
    // threads must not share one.
    QFont font = m_font;
    const qreal size = font.pointSizeF();
    font.setPointSizeF(size + 1);
    font.setPointSizeF(size);
    chunk.setDefaultFont(font);
    chunk.documentLayout()->setPaintDevice(&device);
    chunk.setDocumentMargin(0);
    chunk.setPageSize(m_frame);
}

ToolResult<int> DocumentPaginator::paint(Feed &feed, QTextDocument &chunk)
{
    const std::optional<ToolError> failure = layOut(feed, chunk, m_writer,
                                                    [this](QTextDocument &laidOut,
                                                           int pages) -> QTextDocument & {
                                                        paintPages(laidOut, pages);
                                                        return laidOut;
                                                    });
    if (failure)
        return *failure;
    return m_painted;
}

std::optional<ToolError> DocumentPaginator::layOut(Feed &feed, QTextDocument &first,
                                                   QPaintDevice &device,
                                                   const PagesReady &ready) const
{
    QTextDocument *chunk = &first;
    prepare(*chunk, device);
    qsizetype pieceChars = firstPieceChars;
    for (;;) {
        int pages = chunk->pageCount();
        while (pages <= pagesPerLayout && !feed.atEnd()) {
            feed.append(*chunk, pieceChars);
            keepShapes(*chunk);
            pages = chunk->pageCount();
            const qsizetype perPage = chunk->characterCount() / std::max(pages, 1);
            pieceChars = std::max(firstPieceChars, perPage * pagesPerLayout);
        }
        if (auto failure = feed.failure())
            return *failure;
        // The last page (or, inside a long table, an earlier one) starts the next layout:
        // what follows it in the document may still belong on it.
        int cutPage = pages - 1, cut = -1;
        for (; cutPage >= 1 && cut < 0; --cutPage)
            cut = cutBefore(*chunk, cutPage);
        ++cutPage;
        if (cut < 0) {
            if (!feed.atEnd()) {
                if (pages > maxPagesPerLayout)
                    return tooLongToLayOut();
                feed.append(*chunk, pieceChars);
                keepShapes(*chunk);
                continue;
            }
            ready(*chunk, std::max(pages, 1));
            return std::nullopt;
        }
        QTextDocument &next = ready(*chunk, cutPage);
        feed.keepFrom(next, cut);
        chunk = &next;
        prepare(*chunk, device);
        keepShapes(*chunk);
    }
}

std::optional<ToolResult<int>> DocumentPaginator::paintLaidOutAhead(PlainTextStream &text)
{
    // The layouts take their metrics from a writer of their own, alike in what they
    // measure: the painting one is busy on this thread.
    QBuffer nowhere;
    QPdfWriter metrics(&nowhere);
    metrics.setResolution(m_writer.resolution());
    metrics.setPageLayout(m_writer.pageLayout());
    // Two chunks ahead keep the painting fed; more only hold more memory.
    LaidOutChunks chunks(2);
    QThread *painting = QThread::currentThread();
    std::unique_ptr<QThread> layingOut(QThread::create([&] {
        auto current = std::make_unique<QTextDocument>();
        TextFeed feed(text);
        std::optional<ToolError> failure = layOut(feed, *current, metrics,
                                                  [&](QTextDocument &laidOut,
                                                      int pages) -> QTextDocument & {
                                                      laidOut.moveToThread(painting);
                                                      // Destroyed here, where they were made.
                                                      chunks.put({std::move(current), pages});
                                                      current = std::make_unique<QTextDocument>();
                                                      return *current;
                                                  });
        current.reset();
        chunks.finish(std::move(failure));
        // The painted layouts hold on to this thread's font engines until they are let go
        // of; the engines end with the thread.
        chunks.waitUntilPainted();
    }));
    layingOut->start();
    if (!layingOut->isRunning() && !layingOut->isFinished())
        return std::nullopt; // no thread: nothing was read yet
    while (std::optional<LaidOutChunks::Chunk> chunk = chunks.take()) {
        // Each paragraph's layout remembers the font engines of the thread that made it;
        // drawing here must use this thread's own (a line shaped anew takes them).
        for (QTextBlock block = chunk->document->begin(); block.isValid(); block = block.next()) {
            if (QTextLayout *lines = block.layout())
                lines->setFont(lines->font());
        }
        paintPages(*chunk->document, chunk->pages);
        chunk->document->moveToThread(layingOut.get());
        chunks.handBack(std::move(chunk->document));
    }
    chunks.allPainted();
    layingOut->wait();
    if (chunks.failure())
        return ToolResult<int>(*chunks.failure());
    return ToolResult<int>(m_painted);
}

void DocumentPaginator::keepShapes(QTextDocument &chunk)
{
    // A paragraph's layout forgets its shaped glyphs once its lines are broken, and drawing
    // shapes the text all over again: kept, they serve both. The layout holds a few pages.
    for (QTextBlock block = chunk.begin(); block.isValid(); block = block.next()) {
        if (QTextLayout *lines = block.layout())
            lines->setCacheEnabled(true);
    }
}

bool DocumentPaginator::inOwnFlow(QTextDocument &chunk, const QTextBlock &block)
{
    return chunk.frameAt(block.position()) == chunk.rootFrame();
}

int DocumentPaginator::cutBefore(QTextDocument &chunk, int page) const
{
    const double top = page * m_frame.height();
    QAbstractTextDocumentLayout *layout = chunk.documentLayout();
    // Searched from the end: the cut is near it.
    for (QTextBlock block = chunk.lastBlock(); block.isValid(); block = block.previous()) {
        const QTextLayout *lines = block.layout();
        if (!lines || lines->lineCount() == 0)
            continue;
        // The bounds start at the block's origin; a first line pushed to the next page
        // stands below it.
        const double origin = layout->blockBoundingRect(block).top();
        if (origin + lines->lineAt(0).y() >= top)
            continue;
        // Inside a table, cells further on in the text may still lie on earlier pages.
        if (!inOwnFlow(chunk, block))
            return -1;
        for (int i = 1; i < lines->lineCount(); ++i) {
            if (origin + lines->lineAt(i).y() >= top)
                return block.position() + lines->lineAt(i).textStart();
        }
        const QTextBlock next = block.next();
        if (!next.isValid() || !inOwnFlow(chunk, next))
            return -1;
        return next.position();
    }
    return -1;
}

void DocumentPaginator::paintPages(QTextDocument &chunk, int count)
{
    // Paragraphs, of the document's own flow or inside table cells, whose lines run from
    // one page onto the next, by each later page they reach.
    const double height = m_frame.height();
    QHash<int, QList<QTextBlock>> continued;
    QAbstractTextDocumentLayout *layout = chunk.documentLayout();
    for (QTextBlock block = chunk.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *lines = block.layout();
        if (!lines || lines->lineCount() < 2)
            continue;
        const double origin = layout->blockBoundingRect(block).top();
        const int first = int((origin + lines->lineAt(0).y()) / height);
        const int last = int((origin + lines->lineAt(lines->lineCount() - 1).y()) / height);
        for (int page = first + 1; page <= last; ++page)
            continued[page] << block;
    }
    for (int page = 0; page < count; ++page)
        paintPage(chunk, page, continued.value(page));
}

void DocumentPaginator::paintPage(QTextDocument &chunk, int page,
                                  const QList<QTextBlock> &continued)
{
    if (m_painted > 0)
        m_writer.newPage();
    ++m_painted;
    m_painter.save();
    const double top = page * m_frame.height(), bottom = top + m_frame.height();
    m_painter.translate(0, -top);
    m_painter.setClipRect(QRectF(0, top, m_frame.width(), m_frame.height()));
    QAbstractTextDocumentLayout *layout = chunk.documentLayout();
    // The layout draws a paragraph that reaches into the clip together with its last line
    // above it: a paragraph continued from the previous page would put that line into this
    // page's text layer again (the clip only hides it). Such paragraphs are moved below
    // the page while the layout draws, and their lines on this page drawn one by one.
    struct Moved {
        QTextLayout *lines;
        QPointF position;
        QPointF origin;
    };
    QList<Moved> moved;
    for (const QTextBlock &block : continued) {
        QTextLayout *lines = block.layout();
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        moved.append({lines, lines->position(), origin});
        lines->setPosition(lines->position() + QPointF(0, bottom - origin.y() + m_frame.height()));
    }
    // Lines are chosen by this rectangle, the painter's clip only hides: a line that starts
    // on the next page, or ends where this one starts, must not be drawn here.
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, top + 1, m_frame.width(), m_frame.height() - 2);
    context.palette.setColor(QPalette::Text, Qt::black);
    layout->draw(&m_painter, context);
    m_painter.setPen(Qt::black);
    for (const Moved &block : std::as_const(moved)) {
        block.lines->setPosition(block.position);
        for (int i = 0; i < block.lines->lineCount(); ++i) {
            const QTextLine line = block.lines->lineAt(i);
            const double y = block.origin.y() + line.y();
            if (y >= top && y < bottom)
                line.draw(&m_painter, block.origin);
        }
    }
    m_painter.restore();
}
