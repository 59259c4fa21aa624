#pragma once

#include "tools/plaintextstream.h"
#include "tools/toolerror.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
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

// A document that loads its resources from local regular files only. A resource that
// cannot be had (missing, a FIFO or a device, too large, a picture that does not decode)
// is left out, and remembered so the reader can say so; the document is still read.
class LocalDocument : public QTextDocument
{
public:
    LocalDocument();
    // A new empty document that loads resources as this one does (same base, same
    // loaded resources, same record of what was left out).
    std::unique_ptr<LocalDocument> sibling() const;
    // "name: why" for each resource left out, once each, in the order they were met.
    QStringList leftOut() const;

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void leaveOut(const QString &path, const QString &why);

    struct Resources {
        QHash<QUrl, QByteArray> loaded;
        QHash<QUrl, QImage> images; // decoded once: the layout asks again at each use
        QSet<QString> leftOutPaths;
        QStringList leftOut;
    };
    std::shared_ptr<Resources> m_resources;
};

// What a file reads as: plain text stays a stream of text read from the file as it is
// needed, so that a long one is laid out a piece at a time and never held whole;
// everything else is a document.
struct Source {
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
