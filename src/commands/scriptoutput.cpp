/*
 * Collects two byte streams within fixed memory and later cuts them to a readable length. Each
 * piece passes its stream's UTF-8 check before any size limit applies, so the verdict covers bytes
 * that are not kept. Output is decoded as it arrives and kept from its start; errors stay raw
 * bytes, kept from their end and decoded only when asked for.
 */
#include "commands/scriptoutput.h"

#include <QTextBoundaryFinder>

namespace {

// Far more than the characters shown, for text with many combining marks; what lies
// beyond is never shown, so it is not kept.
constexpr qsizetype keptOutputUnits = 64 * 1024;
// Enough bytes for the shown characters of any script; older bytes are dropped as they come.
constexpr qsizetype keptErrorBytes = 64 * 1024;

QString firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < count; ++i) {
        // A negative result means the text ends before count characters, so all of it is returned.
        // For "e", a combining accent and "x", a count of 1 gives two code units, never a bare
        // "e".
        if (finder.toNextBoundary() < 0)
            return text;
    }
    return text.left(finder.position());
}

QString lastCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (int i = 0; i < count; ++i) {
        if (finder.toPreviousBoundary() <= 0)
            return text;
    }
    return text.mid(finder.position());
}

} // namespace

void ScriptOutput::Utf8Check::add(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size && m_valid; ++i) {
        const uchar c = uchar(data[i]);
        // The expected count and range live in members, so a character may be split between calls:
        // E2 82 in one piece and AC in the next passes. After E0 the next byte must be A0 to BF,
        // so E0 9F fails; later continuation bytes go back to 80 to BF.
        if (m_pending > 0) {
            if (c < m_low || c > m_high) {
                m_valid = false;
                break;
            }
            --m_pending;
            m_low = 0x80;
            m_high = 0xBF;
            continue;
        }
        if (c < 0x80)
            continue;
        // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
        if (c >= 0xC2 && c <= 0xDF) {
            m_pending = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            m_pending = 2;
            if (c == 0xE0)
                m_low = 0xA0;
            else if (c == 0xED)
                m_high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            m_pending = 3;
            if (c == 0xF0)
                m_low = 0x90;
            else if (c == 0xF4)
                m_high = 0x8F;
        } else {
            m_valid = false;
        }
    }
}

ScriptOutput::ScriptOutput(bool keepOutput)
    : m_keepOutput(keepOutput), m_outputDecoder(QStringDecoder::Utf8)
{
}

void ScriptOutput::addOutput(const char *data, qsizetype size)
{
    m_outputCheck.add(data, size);
    if (!m_keepOutput || m_output.size() >= keptOutputUnits || !m_outputCheck.validSoFar())
        return;
    // The decoder holds back an incomplete character until the next call, so a piece can yield
    // empty text.
    QString text = m_outputDecoder(QByteArrayView(data, size));
    if (!m_outputStarted) {
        qsizetype start = 0;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        if (start == text.size())
            return;
        text.remove(0, start);
        m_outputStarted = true;
    }
    m_output.append(QStringView(text).left(keptOutputUnits - m_output.size()));
}

void ScriptOutput::addError(const char *data, qsizetype size)
{
    m_errorCheck.add(data, size);
    if (size >= keptErrorBytes) {
        m_error = QByteArray(data + size - keptErrorBytes, keptErrorBytes);
        return;
    }
    m_error.append(data, size);
    // Trimming waits until 128 KiB and then cuts to 64 KiB, so small pieces don't shift the whole
    // buffer each time.
    if (m_error.size() > 2 * keptErrorBytes)
        m_error.remove(0, m_error.size() - keptErrorBytes);
}

std::optional<QString> ScriptOutput::shownOutput() const
{
    if (!m_keepOutput || !m_outputCheck.valid())
        return std::nullopt;
    const QString text = m_output.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return firstCharacters(text, shownOutputCharacters);
}

QString ScriptOutput::errorTail() const
{
    if (!m_errorCheck.valid())
        return {};
    // The kept bytes may start inside a character: start at the next one.
    qsizetype start = 0;
    // Continuation bytes have the form 10xxxxxx. A tail starting 82 AC 41 skips two bytes and
    // begins at 41.
    while (start < m_error.size() && start < 4 && (uchar(m_error[start]) & 0xC0) == 0x80)
        ++start;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return lastCharacters(decoder(QByteArrayView(m_error).sliced(start)), shownErrorCharacters);
}
