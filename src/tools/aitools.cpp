/*
 * Runs one AI task, such as a summary, a translation or a rename, over a list of files and reports
 * the outcome on the command line. run() separates a language argument from the paths, and
 * runResolved() obtains the key and the service address once before it takes the files one at a
 * time. A file that can be read becomes either extracted text or a JPEG picture, goes out with the
 * task's instruction, and the answer then renames the file or is saved beside it. A failed file is
 * reported and counted without stopping the rest. Names proposed by the model pass through
 * sanitizeFilename() and fitNameToBytes() before a rename that refuses to replace an existing
 * file.
 */
#include "tools/aitools.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "platform/sftpkeychain.h"
#include "platform/userdefaults.h"
#include "tools/documentreader.h"
#include "tools/pendingoutput.h"
#include "tools/textrecognition.h"
#include "tools/toolio.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <poppler-qt6.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace AITools {

namespace {

// Entries are lower case and without a dot, because they are compared with what extension()
// returns. Membership decides two things: rawText() sends these files to text recognition, and
// runResolved() may send them as pictures.
const QSet<QString> &imageExtensions()
{
    static const QSet<QString> set{"png",  "jpg", "jpeg", "heic", "heif",
                                   "tiff", "tif", "gif",  "bmp",  "webp"};
    return set;
}

// Files with these extensions are taken as they are, so an HTML page reaches the model with its
// tags. They must be valid UTF-8, or rawText() refuses them.
const QSet<QString> &plainTextExtensions()
{
    static const QSet<QString> set{"txt", "md",  "markdown", "csv",   "log", "json",
                                   "xml", "yml", "yaml",     "swift", "py",  "js",
                                   "ts",  "sh",  "html",     "htm"};
    return set;
}

QString fileName(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folder in a form that system calls accept: "a.txt" gives ".", "/a.txt" gives "/" and
// "/x/a.txt" gives "/x". An empty result would not name a folder.
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The lower-cased last extension of a name; a name whose only dot leads it has none.
QString extension(const QString &path)
{
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

ToolError textError(const QString &spanish, const QString &english)
{
    return AIService::aiError(L10n::tr(spanish, english));
}

// The first `limit` user-perceived characters of text, never splitting one.
QString firstGraphemes(const QString &text, int limit, bool *cut)
{
    *cut = false;
    // A user-perceived character takes at least one UTF-16 unit, so a text with no more units than
    // the limit cannot exceed it and needs no boundary search.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    // Example with limit 2 and the four units a, e, combining acute, b: the boundaries are 1 and
    // 3, so the first three units are returned and cut becomes true because 3 is less than 4.
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once it is past the end: the text had fewer characters than units,
        // and nothing is cut.
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    *cut = position < text.size();
    return text.left(position);
}

ToolResult<QString> pdfText(const QString &path)
{
    const ToolResult<QByteArray> bytes = ToolIO::readFile(path);
    if (!bytes)
        return bytes.error();
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes.value());
    // A document that still needs a password loads but stays locked, so it is reported like one
    // that cannot be parsed.
    if (!document || document->isLocked())
        return textError(QStringLiteral("no se pudo leer el PDF"),
                         QStringLiteral("could not read the PDF"));
    QStringList pages;
    // A page that cannot be loaded is skipped rather than failing the whole document. The null
    // rectangle asks for the text of the full page.
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        if (page)
            pages << page->text(QRectF());
    }
    return pages.join(QLatin1Char('\n'));
}

// Chooses the reader by extension alone: plain text, PDF, picture, and DocumentReader for whatever
// remains, including names without an extension. The result is neither trimmed nor shortened;
// extractText() does both.
ToolResult<QString> rawText(const QString &path)
{
    const QString ext = extension(path);
    if (plainTextExtensions().contains(ext)) {
        const ToolResult<QByteArray> bytes = ToolIO::readFile(path);
        if (!bytes)
            return bytes.error();
        // Stateless makes a sequence broken off at the end of the file count as an error instead
        // of being held back for a next call that never comes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy object, and the conversion to QString is what runs the decoder.
        // With auto here, hasError() below would be asked before anything had been decoded.
        QString text = decoder.decode(bytes.value());
        if (decoder.hasError())
            return textError(QStringLiteral("el archivo no es texto UTF-8 válido"),
                             QStringLiteral("the file is not valid UTF-8 text"));
        return text;
    }
    if (ext == QLatin1String("pdf"))
        return pdfText(path);
    if (imageExtensions().contains(ext)) {
        ToolResult<QString> text = TextRecognition::recognizeText(path);
        if (!text)
            return text.error();
        return text.value();
    }
    ToolResult<std::shared_ptr<QTextDocument>> document = DocumentReader::read(path);
    if (!document)
        return document.error();
    return document.value()->toPlainText();
}

// The longest name, in bytes, the folder's file system takes.
qsizetype nameLimit(const QString &folder)
{
    // pathconf() gives -1 both on failure and when there is no fixed limit. That, and any value
    // above 4096, falls back to NAME_MAX.
    const long limit = ::pathconf(PathCodec::encode(folder).constData(), _PC_NAME_MAX);
    return limit > 0 && limit <= 4096 ? qsizetype(limit) : qsizetype(NAME_MAX);
}

// Moves the file at `from` to a free name for wantedName in its folder without ever
// replacing anything; returns the path it now has.
ToolResult<QString> renameWithoutReplacing(const QString &from, const QString &wantedName)
{
    const QString folder = folderOf(from);
    const QByteArray source = PathCodec::encode(from);
    // The free name is looked up first and claimed afterwards, so another process can take it in
    // between. Each collision asks again, and the bound of 1000 keeps a constantly changing folder
    // from holding the loop forever; EEXIST is reported then.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = FileOperations::uniqueDestination(wantedName, folder);
        const QByteArray to = PathCodec::encode(target);
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
            == 0)
            return target;
        if (errno == EEXIST)
            continue; // taken meanwhile: ask for the next free name
        // EINVAL is what a file system without support for the flag answers, and ENOSYS a kernel
        // without the call. Other errors, such as a missing permission, are final and do not reach
        // the hard link below.
        if (errno != EINVAL && errno != ENOSYS)
            return ToolError::posix(errno);
        // No RENAME_NOREPLACE here: a hard link refuses an existing name too.
        if (::link(source.constData(), to.constData()) == 0) {
            ::unlink(source.constData());
            return target;
        }
        if (errno == EEXIST)
            continue;
        return ToolError::posix(errno);
    }
    return ToolError::posix(EEXIST);
}

} // namespace

// An unset setting, and any value other than 1, selects Anthropic.
Provider currentProvider()
{
    return UserDefaults::standard().integerValue(QLatin1String(providerKey)).value_or(0) == 1
               ? Provider::openAI
               : Provider::anthropic;
}

QString displayName(Provider provider)
{
    return provider == Provider::openAI ? QStringLiteral("OpenAI")
                                        : QStringLiteral("Claude (Anthropic)");
}

// The name under which a service's key is looked up in the secret store. It is part of the stored
// data: with a changed string, keys saved under the old name would no longer be found.
QString account(Provider provider)
{
    return provider == Provider::openAI ? QStringLiteral("openai-api")
                                        : QStringLiteral("anthropic-api");
}

// An empty result has two meanings: no usable key, or a store that failed. Only the failure writes
// to storeError, so the caller must pass in an empty string and test it before treating the key as
// missing. storeError may be null.
std::optional<QString> apiKey(Provider provider, QString *storeError)
{
    const Result<std::optional<QString>> stored = SFTPKeychain::load(account(provider));
    if (!stored) {
        if (storeError)
            *storeError = stored.error();
        return std::nullopt;
    }
    if (!stored.value())
        return std::nullopt;
    QString key;
    // Blanks are dropped everywhere, not just at the ends, so a key pasted with a line break in
    // its middle is joined again. One made only of blanks counts as no key.
    for (const QChar c : *stored.value()) {
        if (!c.isSpace())
            key.append(c);
    }
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

// Pairs a task's instruction with the ending of its output file's name. The instruction is sent to
// the model as it stands, so changing its wording changes the results; the suffix also carries the
// output's extension.
TaskPrompt prompt(const QString &task, const QString &language)
{
    const auto translation = [](const QString &target) {
        return QStringLiteral("Traduce el documento al ") + target
               + QStringLiteral(". Conserva el formato y la estructura. Devuelve solo la "
                                "traducción, sin comentarios.");
    };
    if (task == QLatin1String("translate-to")) {
        // Without a language the target is the one opposite the interface: English for a Spanish
        // interface and Spanish for an English one. The same word goes into the instruction and
        // the file name, so "Français" gives " — Français.md".
        const QString target = !language.isEmpty()
                                   ? language
                                   : L10n::tr(QStringLiteral("inglés"), QStringLiteral("Spanish"));
        return {QStringLiteral("Traduce el documento al idioma «") + target
                    + QStringLiteral("». Conserva el formato y la estructura. Devuelve solo la "
                                     "traducción, sin comentarios."),
                QStringLiteral(" — ") + target + QStringLiteral(".md")};
    }
    if (task == QLatin1String("translate-en"))
        return {translation(QStringLiteral("inglés")), QStringLiteral(" — english.md")};
    if (task == QLatin1String("translate-es"))
        return {translation(QStringLiteral("español")), QStringLiteral(" — español.md")};
    if (task == QLatin1String("describe")) {
        return {QStringLiteral("Describe esta imagen con detalle en Markdown: qué se ve, "
                               "composición, colores, texto visible si lo hay, y cualquier dato "
                               "relevante. Responde en español."),
                L10n::tr(QStringLiteral(" — descripción.md"), QStringLiteral(" — description.md"))};
    }
    // The suffix is empty because this task writes no new file; runResolved() uses the answer as
    // the file's own new name.
    if (task == QLatin1String("rename")) {
        return {QStringLiteral("Lee este documento y devuelve SOLO un nombre de archivo corto y "
                               "descriptivo para él (máximo 8 palabras, sin extensión, sin "
                               "comillas, sin ruta). Nada más que el nombre."),
                QString()};
    }
    if (task == QLatin1String("proofread")) {
        return {QStringLiteral("Corrige la ortografía, gramática y puntuación de este texto sin "
                               "cambiar su significado ni su estilo. Devuelve solo el texto "
                               "corregido, sin comentarios."),
                L10n::tr(QStringLiteral(" — corregido.md"), QStringLiteral(" — proofread.md"))};
    }
    if (task == QLatin1String("table")) {
        return {QStringLiteral("Extrae todos los datos tabulares de este contenido y devuélvelos "
                               "SOLO como CSV (separado por comas, primera fila con cabeceras). "
                               "Sin comentarios ni Markdown."),
                QStringLiteral(" — datos.csv")};
    }
    // Any task name not matched above ends here as a summary, so an unknown or misspelled task is
    // not an error.
    return {QStringLiteral("Resume el documento en Markdown: un párrafo de síntesis y después los "
                           "puntos clave en viñetas. Responde en el idioma del documento."),
            QStringLiteral(" — resumen.md")};
}

// Trimming comes before the cut, so blanks around the text do not use up the character allowance.
// A text of blanks alone is an error, which saves a request that could have no useful answer.
ToolResult<Text> extractText(const QString &path)
{
    ToolResult<QString> raw = rawText(path);
    if (!raw)
        return raw.error();
    const QString trimmed = raw.value().trimmed();
    if (trimmed.isEmpty())
        return textError(QStringLiteral("el documento no contiene texto legible"),
                         QStringLiteral("the document contains no readable text"));
    Text result;
    result.text = firstGraphemes(trimmed, maxCharacters, &result.cut);
    return result;
}

ToolResult<QByteArray> jpegData(const QString &path)
{
    const ToolError unreadable = textError(QStringLiteral("no se pudo leer la imagen"),
                                           QStringLiteral("could not read the image"));
    ToolResult<QImage> read = ToolIO::readImage(path, unreadable);
    if (!read)
        return read.error();
    QImage image = read.value();
    const int longer = qMax(image.width(), image.height());
    // Pictures are only ever made smaller. With a limit of 1000, for example, 4000 by 3000 would
    // get a scale of 0.25 and become 1000 by 750.
    if (longer > maxPictureSide) {
        const double scale = double(maxPictureSide) / longer;
        const QImage scaled = image.scaled(int(image.width() * scale), int(image.height() * scale),
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A null image means the scaling failed; the full-size picture is then used instead.
        if (!scaled.isNull())
            image = scaled;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    // JPEG has no transparency, so the picture is brought to a format without an alpha channel
    // before it is written.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)) || bytes.isEmpty())
        return AIService::aiError(QStringLiteral("no se pudo convertir la imagen")); // Spanish only
    return bytes;
}

namespace {

// The proposal without what is not text: unpaired surrogates (which the name codec
// would write as raw bytes), non-characters and NULs.
QString validText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is judged as one code point and kept or dropped whole. The extra step over
        // its second half keeps that half from being taken for an unpaired surrogate on the next
        // round.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (!QChar::isNonCharacter(code))
                out.append(text.mid(i, 2));
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.isNonCharacter() || c.unicode() == 0)
            continue;
        out.append(c);
    }
    return out;
}

} // namespace

namespace {

// Besides line feed and carriage return this covers vertical tab, form feed, next line (0x85) and
// the Unicode line and paragraph separators.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Letters and symbols that fonts draw as empty space of a letter's width: the Hangul
// fillers (meant to stand for a missing part of a syllable) and the blank Braille cell.
// Unicode files them as letters and symbols, so neither trimming nor the category of a
// blank catches them.
bool isBlankLetter(char32_t code)
{
    return code == 0x115F || code == 0x1160 || code == 0x3164 || code == 0xFFA0 || code == 0x2800;
}

// Format characters (direction overrides, zero-width joiners and spaces, word joiners),
// controls and blank letters show nothing yet change how a name reads: a proposal steered
// by the document's own text could otherwise look like another name, like no name at all,
// or push its extension out of sight. Line breaks stay: they end the proposal's first line.
QString withoutInvisibleCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the first half is tested, so this relies on validText() having run before: after
        // it, a high surrogate is certain to be followed by a low one.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                   : char32_t(text.at(i).unicode());
        const QChar::Category category = QChar::category(code);
        // A tab is a control character but no line break, so it disappears without leaving a
        // space: "a", tab, "b" becomes "ab".
        const bool invisible = category == QChar::Other_Format || isBlankLetter(code)
                               || (category == QChar::Other_Control && !isLineBreak(text.at(i)));
        if (!invisible)
            out.append(text.mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return out;
}

// True when some character of text draws something: not a blank, not a blank letter and
// not a mark alone.
bool hasVisibleCharacter(const QString &text)
{
    // Works on whole code points, since half of a surrogate pair has no useful category of its
    // own. Punctuation and spacing marks reach the default branch and count as visible.
    for (const char32_t code : text.toUcs4()) {
        if (isBlankLetter(code))
            continue;
        switch (QChar::category(code)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
            break;
        default:
            return true;
        }
    }
    return false;
}

} // namespace

// Turns the model's answer into a single name without a path, or an empty string when nothing
// usable remains. Example: a blank line, then "Informe: 2024/05." in double quotes, then a second
// line. Trimming drops the blank line, the break ends the name, slash and colon become hyphens,
// the quotes go and then the final dot, leaving Informe- 2024-05.
QString sanitizeFilename(const QString &proposal)
{
    // Invisible characters go before the trimming, because one standing in front of a blank or
    // line break would shield it. Trimming in turn comes before the search for a line break, or an
    // answer that starts with an empty line would give an empty name.
    QString name = withoutInvisibleCharacters(validText(proposal)).trimmed();
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isLineBreak(name.at(i))) {
            name.truncate(i);
            break;
        }
    }
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name.remove(QLatin1Char('"'));
    // What is left of an answer of quotes, blanks and invisible characters is no name.
    if (!hasVisibleCharacter(name))
        return QString();
    // Checked after the quotes are gone, since a closing quote would hide the dot. The extension
    // is added later with a dot of its own.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    // A proposal must never become a hidden file, nor "." or "..".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    bool cut = false;
    // Whether the name was shortened is of no interest to the caller, so the flag is discarded.
    return firstGraphemes(name, maxNameLength, &cut);
}

namespace {

// name + "." + extension (no dot without an extension), the name cut between characters
// so that the whole fits maxBytes with room for a " N" variant; empty when nothing of the
// name fits.
QString fitNameToBytes(const QString &name, const QString &extension, qsizetype maxBytes)
{
    const QString dotted = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // Room for the " 2" … " 9999" a taken name gets, so that a free variant fits too.
    const qsizetype budget = maxBytes - PathCodec::encode(dotted).size() - 5;
    if (PathCodec::encode(name).size() <= budget)
        return name + dotted;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype kept = 0, used = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        const qsizetype bytes = name.mid(kept, next - kept).toUtf8().size();
        if (used + bytes > budget)
            break;
        used += bytes;
        kept = next;
    }
    // Not even the first character fitted, or the extension alone used up the room. The extension
    // is not returned by itself, as that would be a hidden file.
    if (kept == 0)
        return QString();
    return name.left(kept) + dotted;
}

// Returns the exit status: 0 when every file succeeded or there was none, 1 otherwise. The key is
// checked before the list of files, so a missing key gives 1 even without files.
int runResolved(const QString &task, const QString &language, const QStringList &paths)
{
    const Provider provider = currentProvider();
    QString storeError;
    const std::optional<QString> key = apiKey(provider, &storeError);
    // This must come before the test for a missing key: apiKey() returns nothing in both cases,
    // and the user would be told to add a key that may already be stored.
    if (!storeError.isEmpty()) {
        ToolIO::printMessage(
            L10n::tr(QStringLiteral("No se pudo consultar el almacén de secretos: "),
                     QStringLiteral("The secret store could not be read: "))
            + storeError);
        return 1;
    }
    if (!key) {
        const QString name = displayName(provider);
        ToolIO::printMessage(L10n::tr(
            QStringLiteral("No hay clave de API configurada para ") + name
                + QStringLiteral(". Añádela en Talvorandix → Ajustes → Inteligencia artificial."),
            QStringLiteral("No API key configured for ") + name
                + QStringLiteral(". Add it in Talvorandix → Settings → Artificial intelligence.")));
        return 1;
    }
    if (paths.isEmpty())
        return 0;

    // The address is the same for all files, so a rejected one ends the run before any document is
    // read or the key is sent.
    const ToolResult<QByteArray> url = AIService::endpoint(provider);
    if (!url) {
        ToolIO::printMessage(url.error().message);
        return 1;
    }
    const QString model = UserDefaults::standard()
                              .stringValue(QLatin1String(AIService::openAIModelKey))
                              .value_or(QStringLiteral("gpt-5"));

    int failures = 0;
    for (const QString &path : paths) {
        const QString name = fileName(path);
        const TaskPrompt taskPrompt = prompt(task, language);
        // Only these two tasks need to see the picture itself. For the others, a summary of a
        // scanned page for instance, extractText() supplies the text recognized in it.
        const bool pictureMode = imageExtensions().contains(extension(path))
                                 && (task == QLatin1String("describe")
                                     || task == QLatin1String("table"));
        // Exactly one of the two is filled below, as the request builders expect.
        std::optional<QString> document;
        std::optional<QByteArray> picture;
        bool inputCut = false;
        if (pictureMode) {
            ToolResult<QByteArray> jpeg = jpegData(path);
            if (!jpeg) {
                ToolIO::printFailure(name, jpeg.error().message);
                ++failures;
                continue;
            }
            picture = jpeg.value();
        } else {
            ToolResult<Text> text = extractText(path);
            if (!text) {
                ToolIO::printFailure(name, text.error().message);
                ++failures;
                continue;
            }
            document = text.value().text;
            inputCut = text.value().cut;
        }

        const AIService::Request request = provider == Provider::openAI
                                               ? AIService::openAIRequest(url.value(), *key, model,
                                                                          taskPrompt.instruction,
                                                                          document, picture)
                                               : AIService::anthropicRequest(url.value(), *key,
                                                                             taskPrompt.instruction,
                                                                             document, picture);
        // Blocks until the answer is there or a limit is reached. With the default total of 1200
        // seconds per request, ten files can take up to 200 minutes.
        ToolResult<AIService::Response> response = AIService::perform(request);
        // A failed transfer is turned into a failed answer, so one check below covers both it and
        // an answer that could not be parsed. The response is read only after it is known to
        // exist.
        ToolResult<AIService::Answer> answer = !response
                                                   ? ToolResult<AIService::Answer>(response.error())
                                               : provider == Provider::openAI
                                                   ? AIService::parseOpenAI(response.value())
                                                   : AIService::parseAnthropic(response.value());
        if (!answer) {
            ToolIO::printFailure(name, answer.error().message);
            ++failures;
            continue;
        }

        if (task == QLatin1String("rename")) {
            const QString inputName = fileName(path);
            const qsizetype dot = inputName.lastIndexOf(QLatin1Char('.'));
            // Taken from the input name in its original case, unlike extension(): "Foto.JPG" keeps
            // "JPG", and ".bashrc" has none. The model has no say in the file's extension.
            const QString ext = dot > 0 ? inputName.mid(dot + 1) : QString();
            // Seventy characters of emoji or combining marks can take over 2,000 bytes: the
            // name is also cut, between characters, at the folder's limit for one name.
            const QString cleaned = sanitizeFilename(answer.value().text);
            // The empty case has to be caught before fitNameToBytes(): an empty name fits any
            // budget and would come back as the bare extension, such as ".pdf".
            const QString wanted = cleaned.isEmpty()
                                       ? QString()
                                       : fitNameToBytes(cleaned, ext, nameLimit(folderOf(path)));
            if (wanted.isEmpty()) {
                // Spanish only, whatever the interface language.
                ToolIO::printFailure(name, QStringLiteral("nombre sugerido vacío"));
                ++failures;
                continue;
            }
            ToolResult<QString> moved = renameWithoutReplacing(path, wanted);
            if (!moved) {
                ToolIO::printFailure(name, moved.error().message);
                ++failures;
                continue;
            }
            // Shows the name the file really received, which differs from the wanted one when that
            // was taken.
            ToolIO::printResult("RENOMBRADO: ",
                                name + QStringLiteral(" → ") + fileName(moved.value()));
        } else {
            // A language such as "pt/BR" must not turn the output's name into a path.
            QString suffix = taskPrompt.suffix;
            suffix.replace(QLatin1Char('/'), QLatin1Char('-'));
            // A file name cannot contain a NUL on POSIX systems.
            suffix.remove(QChar(0));
            ToolResult<QString> written = PendingOutput::writeFile(folderOf(path),
                                                                   ToolIO::baseName(path) + suffix,
                                                                   answer.value().text.toUtf8());
            if (!written) {
                ToolIO::printFailure(name, written.error().message);
                ++failures;
                continue;
            }
            ToolIO::printResult("IA: ", fileName(written.value()));
        }

        // What was written is kept, but a cut input or answer is not a success.
        if (inputCut) {
            ToolIO::printFailure(
                name, L10n::tr(QStringLiteral("documento demasiado largo: solo se enviaron los "
                                              "primeros %1 caracteres"),
                               QStringLiteral("document too long: only its first %1 characters "
                                              "were sent"))
                          .arg(maxCharacters));
        }
        // Separate from the check above, since both can hold for one file: a shortened document
        // may also get a shortened answer, and the user then sees both messages.
        if (answer.value().truncated) {
            ToolIO::printFailure(name, L10n::tr(QStringLiteral("la respuesta se cortó en el límite "
                                                               "de longitud del servicio"),
                                                QStringLiteral("the answer was cut at the "
                                                               "service's length limit")));
        }
        // A file with both cuts counts as one failure. Its output or new name stays in place, but
        // the exit status becomes 1.
        if (inputCut || answer.value().truncated)
            ++failures;
    }
    return failures > 0 ? 1 : 0;
}

} // namespace

// For "translate-to" the first argument is the language and the rest are paths: "French", "a.pdf"
// translates a.pdf into French. A single argument is therefore a language with no files. For other
// tasks every argument is a path.
int run(const QString &task, const QStringList &arguments)
{
    if (task == QLatin1String("translate-to") && !arguments.isEmpty())
        return runResolved(task, arguments.first(), arguments.mid(1));
    return runResolved(task, QString(), arguments);
}

} // namespace AITools
