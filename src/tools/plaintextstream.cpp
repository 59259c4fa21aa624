#include "tools/plaintextstream.h"

#include <algorithm>

namespace {

constexpr char utf8Mark[] = "\xEF\xBB\xBF";

// Bytes a UTF-8 sequence takes, from its lead byte (1 for anything that cannot lead one:
// the decoder reports it).
int sequenceLength(uchar lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF8 ? 4 : 1;
}

} // namespace

void PlainTextStream::Sniffer::feed(QByteArrayView piece)
{
    if (piece.isEmpty())
        return;
    if (m_head.size() < 4)
        m_head += piece.first(std::min<qsizetype>(piece.size(), 4 - m_head.size()));
    // Offsets in the whole text decide which byte of a pair a NUL is.
    const char *data = piece.data();
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (data[i] == '\0')
            ((m_size + i) % 2 == 0 ? m_evenNuls : m_oddNuls) += 1;
    }
    m_size += piece.size();
    m_lastIsNul = piece.back() == '\0';
    m_tail = (m_tail + piece.last(std::min<qsizetype>(piece.size(), 4)).toByteArray()).right(4);
    if (m_utf8Error)
        return;
    // The decoder carries a sequence cut by the end of a piece over to the next one.
    if (m_scratch.size() < piece.size() + 4)
        m_scratch.resize(piece.size() + 4);
    m_utf8.appendToBuffer(m_scratch.data(), piece);
    m_utf8Error = m_utf8.hasError();
}

bool PlainTextStream::Sniffer::incompleteAtEnd() const
{
    // The last lead byte, and whether the bytes after it fall short of its sequence.
    qsizetype start = m_tail.size() - 1;
    while (start > 0 && (uchar(m_tail[start]) & 0xC0) == 0x80)
        --start;
    return start >= 0 && (uchar(m_tail[start]) & 0xC0) != 0x80
           && sequenceLength(uchar(m_tail[start])) > m_tail.size() - start;
}

bool PlainTextStream::Sniffer::marked() const
{
    const auto named = QStringConverter::encodingForData(m_head);
    return named && (*named != QStringConverter::Utf8 || m_head.startsWith(utf8Mark));
}

std::optional<QStringConverter::Encoding> PlainTextStream::Sniffer::encoding() const
{
    if (marked())
        return QStringConverter::encodingForData(m_head);
    const bool hasNul = m_evenNuls + m_oddNuls > 0;
    if (!m_utf8Error && !incompleteAtEnd() && !hasNul)
        return QStringConverter::Utf8;
    if (hasNul && m_size >= 2) {
        // UTF-16 without a mark: ASCII-range text leaves NULs in every other byte. Only
        // whole pairs count: a last odd byte is left out.
        const qint64 evenNuls = m_evenNuls - (m_size % 2 == 1 && m_lastIsNul ? 1 : 0);
        const qint64 oddNuls = m_oddNuls;
        const qint64 pairs = m_size / 2;
        if (oddNuls * 10 >= pairs * 3 && evenNuls * 10 < pairs)
            return QStringConverter::Utf16LE;
        if (evenNuls * 10 >= pairs * 3 && oddNuls * 10 < pairs)
            return QStringConverter::Utf16BE;
        return std::nullopt;
    }
    return QStringConverter::Latin1;
}

ToolResult<std::unique_ptr<PlainTextStream>> PlainTextStream::open(ToolIO::InputFile file)
{
    if (file.size() > ToolIO::maxInputBytes)
        return ToolIO::tooLarge();
    Sniffer sniffer;
    qint64 length = 0;
    for (;;) {
        auto block = file.readAt(length, blockBytes);
        if (!block)
            return block.error();
        if (block.value().isEmpty())
            break;
        length += block.value().size();
        if (length > ToolIO::maxInputBytes)
            return ToolIO::tooLarge();
        sniffer.feed(block.value());
    }
    if (!sniffer.encoding())
        return std::unique_ptr<PlainTextStream>();
    return std::unique_ptr<PlainTextStream>(new PlainTextStream(std::move(file), length, sniffer));
}

PlainTextStream::PlainTextStream(ToolIO::InputFile file, qint64 length, const Sniffer &sniffer)
    : m_file(std::move(file)), m_length(length), m_marked(sniffer.marked())
{
    // The decoder keeps what a block cut off for the next one.
    if (const auto encoding = sniffer.encoding(); *encoding != QStringConverter::Latin1)
        m_decoder.emplace(*encoding);
}

PlainTextStream::PlainTextStream(QString text) : m_buffer(std::move(text)) {}

PlainTextStream::~PlainTextStream() = default;

bool PlainTextStream::refill()
{
    if (!m_file || m_offset >= m_length || m_failure)
        return false;
    auto block = m_file->readAt(m_offset, std::min(blockBytes, m_length - m_offset));
    if (!block) {
        m_failure = block.error();
        return false;
    }
    // A file that shrank since it was sniffed ends where it ends now.
    if (block.value().isEmpty()) {
        m_length = m_offset;
        return false;
    }
    const bool first = m_offset == 0;
    m_offset += block.value().size();
    QString text = m_decoder ? m_decoder->decode(block.value())
                             : QString::fromLatin1(block.value());
    if (first && m_marked && !text.isEmpty() && text.front() == QChar(0xFEFF))
        text.remove(0, 1);
    m_buffer.remove(0, m_bufferStart);
    m_bufferStart = 0;
    m_buffer += text;
    return true;
}

bool PlainTextStream::atEnd()
{
    while (m_bufferStart >= m_buffer.size()) {
        if (!refill())
            return true;
    }
    return false;
}

QString PlainTextStream::read(qsizetype maxChars)
{
    while (m_buffer.size() - m_bufferStart < maxChars && refill()) {
    }
    const qsizetype count = std::min(maxChars, m_buffer.size() - m_bufferStart);
    QString piece = m_buffer.mid(m_bufferStart, count);
    m_bufferStart += count;
    if (m_bufferStart == m_buffer.size()) {
        m_buffer.clear();
        m_bufferStart = 0;
    }
    return piece;
}

QString PlainTextStream::readAll()
{
    while (refill()) {
    }
    QString rest = m_buffer.mid(m_bufferStart);
    m_buffer.clear();
    m_bufferStart = 0;
    return rest;
}
