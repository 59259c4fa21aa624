#pragma once

#include "tools/plaintextstream.h"
#include "tools/toolerror.h"

#include <QHash>
#include <QString>
#include <QTextDocument>
#include <QUrl>

#include <memory>
#include <optional>

// Reads a document file into a QTextDocument: plain text (UTF-8, UTF-16 or Latin-1),
// HTML and Markdown through Qt, RTF, DOCX and ODT through pandoc, and Word 97 .doc
// through catdoc or antiword. The type comes from the file's content where it tells,
// else from its extension. Nothing is fetched from the network: a document's images
// and style sheets load only from local regular files. Any thread.
namespace DocumentReader {

enum class Kind { plainText, html, markdown, rtf, docx, odt, wordDoc };

// A document that loads its resources from local regular files only. A resource that is
// not one (a FIFO, a device) is refused at once and remembered, so that the document's
// reader can fail instead of waiting on it; a missing resource is simply left out.
class LocalDocument : public QTextDocument
{
public:
    LocalDocument();
    // A new empty document that loads resources as this one does (same base, same
    // loaded resources, same record of refusals).
    std::unique_ptr<LocalDocument> sibling() const;
    // "name: not a regular file" for the first resource refused, else empty.
    QString refusedResource() const;

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    struct Resources
    {
        QHash<QUrl, QByteArray> loaded;
        QString refused;
    };
    std::shared_ptr<Resources> m_resources;
};

// What a file reads as: plain text stays a stream of text read from the file as it is
// needed, so that a long one is laid out a piece at a time and never held whole;
// everything else is a document.
struct Source
{
    std::shared_ptr<PlainTextStream> plainText;
    std::shared_ptr<LocalDocument> document;

    bool isEmpty() const { return plainText ? plainText->atEnd() : document->isEmpty(); }
};

// The type a file is read as, from its first bytes and its name.
Kind detectKind(const QString &path, const QByteArray &head);

// Plain text decoded as PlainTextStream::Sniffer says; binary bytes give nothing.
std::optional<QString> decodePlainText(const QByteArray &bytes);

// The file read; errors: the file's own error (not found, not a regular file, too
// large), or code 2 when the content cannot be read as a document.
ToolResult<Source> readSource(const QString &path);
// The same as one document.
ToolResult<std::shared_ptr<QTextDocument>> read(const QString &path);

} // namespace DocumentReader
