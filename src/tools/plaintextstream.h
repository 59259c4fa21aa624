#pragma once

#include "tools/toolerror.h"
#include "tools/toolio.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <memory>
#include <optional>

// A plain text handed out a piece at a time, so that a long file is never held whole:
// bytes are read and decoded only as the reader asks for more. Made from an open file
// (its encoding settled by one pass over the bytes first) or from text already in
// memory. One thread at a time.
class PlainTextStream
{
public:
    // How a text's bytes decode: a byte-order mark names the encoding; else UTF-8 when
    // valid, else UTF-16 when it looks like it (NULs in every other byte), else Latin-1.
    // Bytes with other NULs are binary and have no encoding. Fed a piece at a time.
    class Sniffer
    {
    public:
        void feed(QByteArrayView piece);
        // nullopt: binary.
        std::optional<QStringConverter::Encoding> encoding() const;
        // Whether a byte-order mark named the encoding.
        bool marked() const;

    private:
        bool incompleteAtEnd() const;

        QByteArray m_head; // the first bytes, where a byte-order mark would be
        QByteArray m_tail; // the last bytes, where a sequence may be left incomplete
        QStringDecoder m_utf8{QStringConverter::Utf8};
        QString m_scratch;
        qint64 m_size = 0;
        qint64 m_evenNuls = 0, m_oddNuls = 0;
        bool m_lastIsNul = false;
        bool m_utf8Error = false;
    };

    // The text of the file from offset 0, at most ToolIO::maxInputBytes. nullptr: the
    // bytes are binary, not text. Errors: the file cannot be read or is too large.
    static ToolResult<std::unique_ptr<PlainTextStream>> open(ToolIO::InputFile file);
    explicit PlainTextStream(QString text);
    ~PlainTextStream();

    bool atEnd();
    // The next at most maxChars characters (fewer only at the end).
    QString read(qsizetype maxChars);
    // Everything not yet read.
    QString readAll();
    // Set when a read of the file failed after it was opened; the text ends there.
    const std::optional<ToolError> &failure() const { return m_failure; }

    // Bytes read from the file at a time.
    static constexpr qint64 blockBytes = qint64(1) << 18;

private:
    PlainTextStream(ToolIO::InputFile file, qint64 length, const Sniffer &sniffer);
    // Decodes the next block of the file onto m_buffer; false at the end.
    bool refill();

    std::optional<ToolIO::InputFile> m_file;
    qint64 m_length = 0; // bytes of the file taken as the text (as sniffed)
    qint64 m_offset = 0;
    bool m_marked = false;
    std::optional<QStringDecoder> m_decoder;
    QString m_buffer;
    qsizetype m_bufferStart = 0;
    std::optional<ToolError> m_failure;
};
