/*
 * Turns a path into either a stream of plain text or a rich document. The file is opened once, its
 * first bytes and its suffix choose the kind, and each kind then takes its own route: the text
 * stream, Qt's HTML or Markdown import, or an external converter that is handed the open
 * descriptor. Converter output rejoins the same two routes, as HTML or as text. Documents resolve
 * their images and style sheets through a cache shared between siblings, which also records what
 * had to be left out. Failures travel back as ToolError values.
 */
#include "tools/documentreader.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "tools/toolio.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

namespace DocumentReader {

namespace {

// Shared by unreadable content and a missing converter, so only the message tells the two apart.
constexpr int unreadableCode = 2;
// Bounds the conversion alone; waiting for the program to start uses QProcess's own default limit.
constexpr int converterTimeoutMs = 120'000;
constexpr qint64 headBytes = 4096; // what the type of a file is told by

ToolError unreadable()
{
    return ToolError::tool(unreadableCode,
                           L10n::tr(QStringLiteral("el documento está vacío o no es legible"),
                                    QStringLiteral("document is empty or unreadable")));
}

ToolError converterMissing(const QString &program)
{
    return ToolError::tool(
        unreadableCode, L10n::tr(QStringLiteral("falta el programa %1 para leer este documento"),
                                 QStringLiteral("the program %1 is needed to read this document"))
                            .arg(program));
}

// Runs a converter with an argument list and returns its standard output. The document
// reaches it as the checked descriptor it inherits, named "/proc/self/fd/N" (never an
// option, never another file that took the name since the check).
ToolResult<QByteArray> runConverter(const QString &program, const QStringList &arguments,
                                    const ToolIO::InputFile &input)
{
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        return converterMissing(program);
    QProcess process;
    const int fd = input.fd();
    // The modifier runs in the child between fork and exec, so it has to be set before start() and
    // may make only async-signal-safe calls. It captures the plain descriptor number, not the
    // InputFile.
    process.setChildProcessModifier([fd] { ToolIO::inheritInChild(fd); });
    // A converter that turns to its standard input meets end of file at once instead of waiting
    // there until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(executable, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return converterMissing(program);
    if (!process.waitForFinished(converterTimeoutMs)) {
        process.kill();
        // Collects the killed child before the QProcess is destroyed, which must not happen while
        // it still runs.
        process.waitForFinished();
        return unreadable();
    }
    // A crash or a non-zero exit discards whatever was printed, so half a conversion is not taken
    // for the document.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return unreadable();
    return process.readAllStandardOutput();
}

// The signature is measured up to its first zero byte, so one that contains a zero byte cannot be
// tested this way.
bool startsWith(const QByteArray &head, const char *magic)
{
    return head.startsWith(QByteArray(magic));
}

} // namespace

LocalDocument::LocalDocument() : m_resources(std::make_shared<Resources>()) {}

// Shares the resource record by pointer instead of copying it: what either document loads or
// leaves out afterwards is seen by both. The text is not carried over. The base URL is copied
// because relative names resolve against it.
std::unique_ptr<LocalDocument> LocalDocument::sibling() const
{
    auto other = std::make_unique<LocalDocument>();
    other->m_resources = m_resources;
    other->setBaseUrl(baseUrl());
    return other;
}

QStringList LocalDocument::leftOut() const
{
    return m_resources->leftOut;
}

// The first reason given for a path is the one kept. An image file that fails to read is recorded
// with the read error; its empty bytes then fail to decode too, and that second call changes
// nothing.
void LocalDocument::leaveOut(const QString &path, const QString &why)
{
    if (m_resources->leftOutPaths.contains(path))
        return;
    m_resources->leftOutPaths.insert(path);
    m_resources->leftOut << ToolIO::fileName(path) + QStringLiteral(": ") + why;
}

// Works in two stages, each with its own cache keyed by the resolved URL: raw bytes for every
// type, then the decoded picture for images. Failures are cached like successes, as empty bytes or
// a blank picture, so a missing file is not tried again at each use.
QVariant LocalDocument::loadResource(int type, const QUrl &name)
{
    QUrl url = name;
    if (url.isRelative())
        url = baseUrl().resolved(url);
    // http, ftp and the like are never fetched.
    const QString path = PathCodec::fromUrl(url);
    QByteArray bytes;
    if (const auto found = m_resources->loaded.constFind(url);
        found != m_resources->loaded.cend()) {
        bytes = *found;
    } else if (!path.isEmpty()) {
        // Reached only for a URL that maps to a local path. Otherwise the bytes stay empty, and a
        // picture falls through to the blank image without an entry in leftOut().
        auto read = ToolIO::readFile(path);
        if (read)
            bytes = std::move(read.value());
        else
            leaveOut(path, read.error().message);
        m_resources->loaded.insert(url, bytes);
    }
    if (type != QTextDocument::ImageResource)
        return bytes;
    // A picture that cannot be had is answered with an empty one: given nothing, the text
    // layout would open the name itself, by a lossy spelling and blocking on a FIFO.
    if (const auto decoded = m_resources->images.constFind(url);
        decoded != m_resources->images.cend())
        return *decoded;
    QImage image = ToolIO::decodeImage(bytes);
    if (image.isNull()) {
        if (!path.isEmpty())
            leaveOut(path, L10n::tr(QStringLiteral("no se pudo leer la imagen"),
                                    QStringLiteral("could not read the image")));
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    m_resources->images.insert(url, image);
    return image;
}

// Signatures in the content are tested before the suffix, so an RTF file named "a.html" is read as
// RTF. The suffix decides next, and the search for an HTML opening comes last, for names that told
// nothing.
Kind detectKind(const QString &path, const QByteArray &head)
{
    const QString suffix = ToolIO::suffix(path);
    if (startsWith(head, "{\\rtf"))
        return Kind::rtf;
    if (startsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return Kind::wordDoc;
    // DOCX and ODT are both ZIP archives. The ODT media type in the head or an .odt suffix selects
    // ODT; any other archive is passed on as DOCX and left to the converter to accept or refuse.
    if (startsWith(head, "PK\x03\x04")) {
        if (head.contains("application/vnd.oasis.opendocument.text")
            || suffix == QLatin1String("odt"))
            return Kind::odt;
        return Kind::docx;
    }
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")
        || suffix == QLatin1String("xhtml"))
        return Kind::html;
    if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown"))
        return Kind::markdown;
    const QByteArray start = head.left(256).trimmed().toLower();
    if (start.startsWith("<!doctype html") || start.startsWith("<html"))
        return Kind::html;
    return Kind::plainText;
}

std::optional<QString> decodePlainText(const QByteArray &bytes)
{
    PlainTextStream::Sniffer sniffer;
    sniffer.feed(bytes);
    const auto encoding = sniffer.encoding();
    if (!encoding)
        return std::nullopt;
    if (*encoding == QStringConverter::Latin1)
        return QString::fromLatin1(bytes);
    QString text = QStringDecoder(*encoding).decode(bytes);
    // Removes one leading U+FEFF if the decoder left it in, and only when the sniffer reported a
    // mark.
    if (sniffer.marked() && !text.isEmpty() && text.front() == QChar(0xFEFF))
        text.remove(0, 1);
    return text;
}

// Fills exactly one member of Source. The size is checked before any content is read, and the head
// is read before the kind is chosen.
ToolResult<Source> readSource(const QString &path)
{
    auto input = ToolIO::InputFile::open(path);
    if (!input)
        return input.error();
    if (input.value().size() > ToolIO::maxInputBytes)
        return ToolIO::tooLarge();
    QByteArray head;
    {
        auto read = input.value().readAt(0, headBytes);
        if (!read)
            return read.error();
        head = std::move(read.value());
    }
    // This name refers to the open descriptor, so input has to stay alive until the converter has
    // finished.
    const QString proc = input.value().procPathString();

    Source source;
    auto document = std::make_shared<LocalDocument>();
    // The trailing slash matters: QUrl::resolved() replaces what follows the last one. With base
    // "/a/docs/", "pic.png" becomes "/a/docs/pic.png"; without the slash it would become
    // "/a/pic.png". The base is set before setHtml(), which may already load linked style sheets.
    document->setBaseUrl(PathCodec::toUrl(ToolIO::folderOf(path) + QLatin1Char('/')));
    const Kind kind = detectKind(path, head);
    // Text and HTML are decoded here, whole; the other kinds go to their converter as
    // the open file, unread.
    QByteArray bytes;
    if (kind == Kind::html || kind == Kind::markdown) {
        auto read = input.value().readAll();
        if (!read)
            return read.error();
        bytes = std::move(read.value());
    }
    switch (kind) {
    case Kind::plainText: {
        // The stream takes over the open file, so input is not used after this. An error is passed
        // on as it is, while a null stream means the content is not text.
        auto text = PlainTextStream::open(std::move(input.value()));
        if (!text)
            return text.error();
        if (!text.value())
            return unreadable();
        source.plainText = std::move(text.value());
        break;
    }
    case Kind::html: {
        QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
        // The decoder is invalid when the page names a charset Qt does not support; it is then
        // read as UTF-8.
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringConverter::Utf8);
        document->setHtml(decoder.decode(bytes));
        break;
    }
    case Kind::markdown: {
        const auto text = decodePlainText(bytes);
        if (!text)
            return unreadable();
        document->setMarkdown(*text, QTextDocument::MarkdownDialectGitHub);
        break;
    }
    case Kind::rtf:
    case Kind::docx:
    case Kind::odt: {
        const QString from = kind == Kind::rtf   ? QStringLiteral("rtf")
                             : kind == Kind::odt ? QStringLiteral("odt")
                                                 : QStringLiteral("docx");
        // --sandbox: the document cannot make pandoc read or write other files.
        auto html = runConverter(QStringLiteral("pandoc"),
                                 {QStringLiteral("--sandbox"), QStringLiteral("--from=") + from,
                                  QStringLiteral("--to=html"), proc},
                                 input.value());
        if (!html)
            return html.error();
        document->setHtml(QString::fromUtf8(html.value()));
        break;
    }
    case Kind::wordDoc: {
        // catdoc is preferred and antiword is the fallback, so with neither installed the error
        // names antiword. Both are told not to wrap lines, which leaves line breaking to the
        // layout.
        auto text = QStandardPaths::findExecutable(QStringLiteral("catdoc")).isEmpty()
                        ? runConverter(QStringLiteral("antiword"),
                                       {QStringLiteral("-m"), QStringLiteral("UTF-8.txt"),
                                        QStringLiteral("-w"), QStringLiteral("0"), proc},
                                       input.value())
                        : runConverter(QStringLiteral("catdoc"),
                                       {QStringLiteral("-d"), QStringLiteral("utf-8"),
                                        QStringLiteral("-w"), proc},
                                       input.value());
        if (!text)
            return text.error();
        source.plainText = std::make_shared<PlainTextStream>(QString::fromUtf8(text.value()));
        break;
    }
    }
    // The document was created for every kind, but it is handed out only when no text stream took
    // its place.
    if (!source.plainText)
        source.document = std::move(document);
    return source;
}

ToolResult<std::shared_ptr<QTextDocument>> read(const QString &path)
{
    auto source = readSource(path);
    if (!source)
        return source.error();
    if (source.value().document)
        return std::shared_ptr<QTextDocument>(source.value().document);
    auto document = std::make_shared<LocalDocument>();
    document->setPlainText(source.value().plainText->readAll());
    // The stream reports a read error only through failure(), so it is checked after readAll();
    // text cut short by an error is dropped.
    if (const auto &failure = source.value().plainText->failure())
        return *failure;
    return std::shared_ptr<QTextDocument>(std::move(document));
}

} // namespace DocumentReader
