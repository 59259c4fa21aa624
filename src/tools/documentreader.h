#pragma once

#include "tools/toolerror.h"

#include <QString>
#include <QTextDocument>
#include <QUrl>

#include <memory>

// Reads a document file into a QTextDocument: plain text (UTF-8, UTF-16 or Latin-1),
// HTML and Markdown through Qt, RTF, DOCX and ODT through pandoc, and Word 97 .doc
// through catdoc or antiword. The type comes from the file's content where it tells,
// else from its extension. Nothing is fetched from the network: a document's images
// and style sheets load only from local files. Any thread.
namespace DocumentReader {

enum class Kind { plainText, html, markdown, rtf, docx, odt, wordDoc };

// A document that loads its resources from local files only.
class LocalDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

// The type a file is read as, from its first bytes and its name.
Kind detectKind(const QString &path, const QByteArray &head);

// Plain text decoded by its byte-order mark, else as UTF-8 when valid, else as UTF-16
// when it looks like it (NULs in every other byte), else as Latin-1. Text with other
// NULs is binary and gives nothing.
std::optional<QString> decodePlainText(const QByteArray &bytes);

// The file read as a document; errors: the file's system error, or code 2 when the
// content cannot be read as a document.
ToolResult<std::shared_ptr<QTextDocument>> read(const QString &path);

} // namespace DocumentReader
