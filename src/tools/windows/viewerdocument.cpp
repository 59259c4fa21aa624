#include "tools/windows/viewerdocument.h"

#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace ViewerDocument {

namespace {

// Line separators that were in the text itself, by offset in their block: the others
// join the lines that share the block.
class OwnSeparators : public QTextBlockUserData
{
public:
    explicit OwnSeparators(std::vector<int> offsets) : offsets(std::move(offsets)) {}
    std::vector<int> offsets;
};

// Characters handed to the document in one step.
constexpr qsizetype insertedAtOnce = 256 * 1024;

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

// Collects the blocks: their text joined by "\n" (which the document turns into block
// breaks), whether each continues a line, and where the text's own separators are.
struct Blocks {
    QString joined;
    std::vector<bool> continued;
    std::vector<std::pair<int, int>> ownSeparators; // block, offset
    qsizetype blockStart = 0; // in joined
    bool open = false; // a block is being filled

    void startBlock(bool continues)
    {
        if (!continued.empty())
            joined += u'\n';
        blockStart = joined.size();
        continued.push_back(continues);
        open = true;
    }
    void append(QStringView part)
    {
        const qsizetype at = joined.size() - blockStart;
        joined += part;
        for (qsizetype i = part.indexOf(QChar::LineSeparator); i >= 0;
             i = part.indexOf(QChar::LineSeparator, i + 1))
            ownSeparators.emplace_back(int(continued.size() - 1), int(at + i));
    }
    qsizetype openLength() const { return open ? joined.size() - blockStart : -1; }
};

} // namespace

std::unique_ptr<QTextDocument> build(const QString &text, const QFont &font, bool wraps,
                                     QThread *owner, const CancelToken &token)
{
    Blocks blocks;
    blocks.joined.reserve(text.size() + text.size() / maxBlockLength + 1);
    auto addLine = [&](qsizetype from, qsizetype to) {
        const QStringView line = QStringView(text).sliced(from, to - from);
        if (line.size() > maxBlockLength) {
            // A long line: blocks of its own, the first starting a line.
            bool first = true;
            while (to - from > maxBlockLength) {
                const qsizetype end = pieceEnd(text, from);
                blocks.startBlock(!first);
                blocks.append(QStringView(text).sliced(from, end - from));
                first = false;
                from = end;
            }
            blocks.startBlock(true);
            blocks.append(QStringView(text).sliced(from, to - from));
            blocks.open = false; // the next line starts a block of its own
            return;
        }
        const qsizetype open = blocks.openLength();
        if (open >= 0 && open + 1 + line.size() <= maxBlockLength) {
            blocks.joined += QChar::LineSeparator;
        } else {
            blocks.startBlock(false);
        }
        blocks.append(line);
    };
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!endsBlock(text.at(i)))
            continue;
        addLine(lineStart, i);
        if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        lineStart = i + 1;
        if ((i & 0xfffff) == 0 && token.isCancelled())
            return nullptr;
    }
    addLine(lineStart, text.size());
    if (token.isCancelled())
        return nullptr;

    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    // In pieces, so that a build no longer wanted ends soon.
    QTextCursor cursor(document.get());
    for (qsizetype at = 0; at < blocks.joined.size();) {
        if (token.isCancelled())
            return nullptr;
        qsizetype end = std::min(blocks.joined.size(), at + insertedAtOnce);
        if (end < blocks.joined.size() && blocks.joined.at(end - 1).isHighSurrogate())
            --end;
        cursor.insertText(QStringView(blocks.joined).sliced(at, end - at).toString());
        at = end;
    }
    blocks.joined = QString(); // the document holds its own copy
    if (token.isCancelled())
        return nullptr;
    std::size_t n = 0;
    auto own = blocks.ownSeparators.cbegin();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++n) {
        if (n < blocks.continued.size() && blocks.continued[n])
            block.setUserState(continuedLine);
        std::vector<int> offsets;
        for (; own != blocks.ownSeparators.cend() && own->first == int(n); ++own)
            offsets.push_back(own->second);
        if (!offsets.empty())
            block.setUserData(new OwnSeparators(std::move(offsets)));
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
        if (end <= start)
            continue;
        const qsizetype at = out.size();
        const int offset = start - block.position();
        out += block.text().mid(offset, end - start);
        // The separators that join lines in a block were line breaks in the text.
        const auto *own = static_cast<const OwnSeparators *>(block.userData());
        for (qsizetype i = at; i < out.size(); ++i) {
            if (out.at(i) != QChar::LineSeparator)
                continue;
            const int inBlock = int(i - at) + offset;
            if (!own || !std::binary_search(own->offsets.cbegin(), own->offsets.cend(), inBlock))
                out[i] = u'\n';
        }
    }
    return out;
}

} // namespace ViewerDocument
