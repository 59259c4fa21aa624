#include "tools/viewerdocument.h"

#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

namespace ViewerDocument {

namespace {

// Every character a text document starts a new block at; "\r\n" counts as one.
bool endsBlock(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0)
           || c == QChar(0xfdd1);
}

// Where a line piece that starts at from should end: at the limit, or after the last
// blank in its last quarter so the break looks like the view's own wrapping; never
// between the two halves of a surrogate pair.
qsizetype pieceEnd(const QString &text, qsizetype from)
{
    qsizetype cut = from + maxBlockLength;
    for (qsizetype i = cut; i > from + maxBlockLength * 3 / 4; --i) {
        const QChar c = text.at(i - 1);
        if (c == u' ' || c == u'\t')
            return i;
    }
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return cut;
}

} // namespace

std::unique_ptr<QTextDocument> build(const QString &text, const QFont &font, bool wraps,
                                     QThread *owner)
{
    // Line breaks are written as "\n" only, so that block n of the document is piece n.
    QString pieces;
    pieces.reserve(text.size() + text.size() / maxBlockLength + 1);
    std::vector<bool> continued;
    auto addLine = [&](qsizetype from, qsizetype to) {
        if (!continued.empty())
            pieces += u'\n';
        bool first = true;
        while (to - from > maxBlockLength) {
            const qsizetype end = pieceEnd(text, from);
            pieces += QStringView(text).sliced(from, end - from);
            pieces += u'\n';
            continued.push_back(!first);
            first = false;
            from = end;
        }
        pieces += QStringView(text).sliced(from, to - from);
        continued.push_back(!first);
    };
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!endsBlock(text.at(i)))
            continue;
        addLine(lineStart, i);
        if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        lineStart = i + 1;
    }
    addLine(lineStart, text.size());

    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    document->setPlainText(pieces);
    std::size_t n = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++n) {
        if (n < continued.size() && continued[n])
            block.setUserState(continuedLine);
        block.layout(); // made here, not on the main thread when the view first lays out
    }
    document->moveToThread(owner);
    return document;
}

QString text(const QTextDocument &document, int from, int to)
{
    QString out;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = std::max(from, block.position());
        const int end = std::min(to, block.position() + block.length() - 1);
        if (block.position() > from && block.userState() != continuedLine)
            out += u'\n';
        if (end > start)
            out += block.text().mid(start - block.position(), end - start);
    }
    return out;
}

} // namespace ViewerDocument
