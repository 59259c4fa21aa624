#include "tools/documentpaginator.h"

#include "model/l10n.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>

#include <QHash>

#include <algorithm>

namespace {

// The first piece of a document laid out; later pieces hold about pagesPerLayout pages.
constexpr qsizetype firstPieceChars = 8192;
constexpr int pagesPerLayout = 16;

ToolError tooLongToLayOut()
{
    return ToolError::tool(3,
        L10n::tr(QStringLiteral("el documento tiene un tramo demasiado largo para paginarlo"),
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
    virtual QString refused() const { return {}; }
};

class DocumentPaginator::TextFeed : public Feed
{
public:
    explicit TextFeed(const QString &text)
        : m_text(text)
    {
    }

    bool atEnd() const override { return m_next >= m_text.size(); }

    void append(QTextDocument &chunk, qsizetype chars) override
    {
        m_current += QStringView(m_text).mid(m_next, chars);
        m_next = std::min(m_text.size(), m_next + chars);
        // Plain text keeps one document position per character, so positions in the chunk
        // are offsets in m_current.
        chunk.setPlainText(m_current);
    }

    void keepFrom(QTextDocument &chunk, int position) override
    {
        m_current.remove(0, position);
        chunk.setPlainText(m_current);
    }

private:
    const QString &m_text;
    qsizetype m_next = 0;
    QString m_current;
};

class DocumentPaginator::DocumentFeed : public Feed
{
public:
    explicit DocumentFeed(DocumentReader::LocalDocument &source)
        : m_source(source)
        , m_it(source.rootFrame()->begin())
    {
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
        from.setPosition(
            std::min(m_position, m_source.characterCount() - 1), QTextCursor::KeepAnchor);
        QTextCursor to(&chunk);
        to.movePosition(QTextCursor::End);
        to.insertFragment(from.selection());
    }

    void keepFrom(QTextDocument &chunk, int position) override
    {
        QTextCursor rest(&chunk);
        rest.setPosition(position);
        rest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        const QTextDocumentFragment kept = rest.selection();
        chunk.clear();
        QTextCursor(&chunk).insertFragment(kept);
    }

    QString refused() const override { return m_source.refusedResource(); }

private:
    DocumentReader::LocalDocument &m_source;
    QTextFrame::iterator m_it;
    int m_position = 0;
};

DocumentPaginator::DocumentPaginator(
    QPdfWriter &writer, QPainter &painter, QSizeF frame, QFont font)
    : m_writer(writer)
    , m_painter(painter)
    , m_frame(frame)
    , m_font(std::move(font))
{
}

ToolResult<int> DocumentPaginator::paint(const DocumentReader::Source &source)
{
    if (source.plainText) {
        QTextDocument chunk;
        TextFeed feed(*source.plainText);
        return paint(feed, chunk);
    }
    const std::unique_ptr<DocumentReader::LocalDocument> chunk = source.document->sibling();
    DocumentFeed feed(*source.document);
    return paint(feed, *chunk);
}

void DocumentPaginator::prepare(QTextDocument &chunk) const
{
    chunk.setDefaultFont(m_font);
    chunk.documentLayout()->setPaintDevice(&m_writer);
    chunk.setDocumentMargin(0);
    chunk.setPageSize(m_frame);
}

ToolResult<int> DocumentPaginator::paint(Feed &feed, QTextDocument &chunk)
{
    prepare(chunk);
    qsizetype pieceChars = firstPieceChars;
    for (;;) {
        int pages = chunk.pageCount();
        while (pages <= pagesPerLayout && !feed.atEnd()) {
            feed.append(chunk, pieceChars);
            pages = chunk.pageCount();
            const qsizetype perPage = chunk.characterCount() / std::max(pages, 1);
            pieceChars = std::max(firstPieceChars, perPage * pagesPerLayout);
        }
        if (const QString refused = feed.refused(); !refused.isEmpty())
            return ToolError::tool(5, refused);
        // The last page (or, inside a long table, an earlier one) starts the next layout:
        // what follows it in the document may still belong on it.
        int cutPage = pages - 1, cut = -1;
        for (; cutPage >= 1 && cut < 0; --cutPage)
            cut = cutBefore(chunk, cutPage);
        ++cutPage;
        if (cut < 0) {
            if (!feed.atEnd()) {
                if (pages > maxPagesPerLayout)
                    return tooLongToLayOut();
                feed.append(chunk, pieceChars);
                continue;
            }
            paintPages(chunk, std::max(pages, 1));
            return m_painted;
        }
        paintPages(chunk, cutPage);
        feed.keepFrom(chunk, cut);
        prepare(chunk);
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
    // A paragraph of the document's own flow that runs from one page onto the next,
    // by the later page: the text layout would draw its last line of the earlier page
    // again there (hidden by the clip, but in the text layer), so its lines are drawn
    // one by one instead.
    const double height = m_frame.height();
    QHash<int, QTextBlock> continued;
    QAbstractTextDocumentLayout *layout = chunk.documentLayout();
    for (QTextBlock block = chunk.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *lines = block.layout();
        if (!lines || lines->lineCount() < 2)
            continue;
        const double origin = layout->blockBoundingRect(block).top();
        const int first = int((origin + lines->lineAt(0).y()) / height);
        const int last = int((origin + lines->lineAt(lines->lineCount() - 1).y()) / height);
        if (last > first && inOwnFlow(chunk, block)) {
            for (int page = first + 1; page <= last; ++page)
                continued.insert(page, block);
        }
    }
    for (int page = 0; page < count; ++page)
        paintPage(chunk, page, continued.value(page));
}

void DocumentPaginator::paintPage(QTextDocument &chunk, int page, const QTextBlock &continued)
{
    if (m_painted > 0)
        m_writer.newPage();
    ++m_painted;
    m_painter.save();
    const double top = page * m_frame.height(), bottom = top + m_frame.height();
    m_painter.translate(0, -top);
    m_painter.setClipRect(QRectF(0, top, m_frame.width(), m_frame.height()));
    double from = top;
    if (continued.isValid()) {
        const QRectF bounds = chunk.documentLayout()->blockBoundingRect(continued);
        const QTextLayout *lines = continued.layout();
        m_painter.setPen(Qt::black);
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double y = bounds.top() + line.y();
            if (y >= top && y < bottom)
                line.draw(&m_painter, bounds.topLeft());
        }
        from = bounds.bottom();
    }
    // Lines are chosen by this rectangle, the painter's clip only hides: a line that starts
    // on the next page must not be drawn here.
    if (from < bottom - 1) {
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, from, m_frame.width(), bottom - 1 - from);
        context.palette.setColor(QPalette::Text, Qt::black);
        chunk.documentLayout()->draw(&m_painter, context);
    }
    m_painter.restore();
}
