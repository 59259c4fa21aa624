/*
 * Swaps command names between Spanish and English by exact lookup. One list of pairs feeds two
 * hash tables, one for each direction, filled together on the first lookup and only read
 * afterwards. Stored keys and looked-up names go through the same normalization, without which
 * equal-looking names could miss each other. A miss gives back the caller's name as it came, so
 * user-made names pass through.
 */
#include "commands/seednames.h"

#include "model/l10n.h"

#include <QHash>

namespace SeedNames {

// The static list is built on the first call, and the reference stays valid until the program
// ends.
const QList<QPair<QString, QString>> &pairs()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("Redimensionar 1600px"), QStringLiteral("Resize 1600px")},
        {QStringLiteral("Convertir a PDF"), QStringLiteral("Convert to PDF")},
        {QStringLiteral("Vídeo → MP4"), QStringLiteral("Video → MP4")},
        {QStringLiteral("ZIP individual"), QStringLiteral("Zip each")},
        {QStringLiteral("Copiar nombres"), QStringLiteral("Copy names")},
        {QStringLiteral("Nota rápida"), QStringLiteral("Quick note")},
        {QStringLiteral("OCR extraer texto"), QStringLiteral("OCR extract text")},
        {QStringLiteral("Quitar fondo"), QStringLiteral("Remove background")},
        {QStringLiteral("Resumir (IA)"), QStringLiteral("Summarize (AI)")},
        {QStringLiteral("Traducir (IA)"), QStringLiteral("Translate (AI)")},
        {QStringLiteral("Unir PDFs"), QStringLiteral("Merge PDFs")},
        {QStringLiteral("Comprimir JPEG 60%"), QStringLiteral("Compress JPEG 60%")},
        {QStringLiteral("Rotar 90°"), QStringLiteral("Rotate 90°")},
        {QStringLiteral("Pegar como archivo"), QStringLiteral("Paste as file")},
        {QStringLiteral("Organizar por fecha"), QStringLiteral("Organize by date")},
        {QStringLiteral("ZIP con contraseña"), QStringLiteral("Password ZIP")},
        {QStringLiteral("Marca de agua"), QStringLiteral("Watermark")},
        {QStringLiteral("Escala de grises"), QStringLiteral("Grayscale")},
        {QStringLiteral("Imagen → icono"), QStringLiteral("Image → icon")},
        {QStringLiteral("Hoja de contactos"), QStringLiteral("Contact sheet")},
        {QStringLiteral("Transcribir audio"), QStringLiteral("Transcribe audio")},
        {QStringLiteral("Texto → audio"), QStringLiteral("Text → audio")},
        {QStringLiteral("Organizar por tipo"), QStringLiteral("Organize by type")},
        {QStringLiteral("Buscar duplicados"), QStringLiteral("Find duplicates")},
        {QStringLiteral("Renombrar limpio"), QStringLiteral("Clean rename")},
        {QStringLiteral("Aplanar carpeta"), QStringLiteral("Flatten folder")},
        {QStringLiteral("Contar palabras"), QStringLiteral("Word count")},
        {QStringLiteral("Describir imagen (IA)"), QStringLiteral("Describe image (AI)")},
        {QStringLiteral("Renombrar por contenido (IA)"), QStringLiteral("Rename by content (AI)")},
        {QStringLiteral("Corregir texto (IA)"), QStringLiteral("Proofread (AI)")},
        {QStringLiteral("Extraer tabla (IA)"), QStringLiteral("Extract table (AI)")},
        {QStringLiteral("JSON legible"), QStringLiteral("Pretty JSON")},
        {QStringLiteral("Imprimir"), QStringLiteral("Print")},
        {QStringLiteral("Cambiar fecha"), QStringLiteral("Change date")},
    };
    return list;
}

namespace {

// Canonically equivalent sequences compare equal, as stored names may come either way: the
// tables are keyed by the composed form. Built once; a bar of thousands of buttons looks
// up every name.
QString key(const QString &name)
{
    // The "í" of "Vídeo → MP4" may be one code point or an "i" with a combining accent; both give
    // the same key. Case and spaces still have to match.
    return name.normalized(QString::NormalizationForm_C);
}

const QHash<QString, QString> &table(bool fromEnglish)
{
    // Only the keys are normalized; the values keep the spelling of the list. A later insert
    // replaces an equal key, so a name must appear once in its column for each pair to be found.
    static const auto build = [](bool english) {
        QHash<QString, QString> map;
        for (const auto &pair : pairs())
            map.insert(key(english ? pair.second : pair.first), english ? pair.first : pair.second);
        return map;
    };
    // Initialization of function statics runs once even when threads arrive together, and after it
    // the tables are constant, so lookups need no lock.
    static const QHash<QString, QString> spanishOfEnglish = build(true);
    static const QHash<QString, QString> englishOfSpanish = build(false);
    return fromEnglish ? spanishOfEnglish : englishOfSpanish;
}

} // namespace

QString display(const QString &name)
{
    // A Spanish interface needs the table keyed by English names: "Print" gives "Imprimir".
    // "Imprimir" is no key there and falls back to itself, so applying this twice changes nothing
    // more.
    return table(L10n::isSpanish()).value(key(name), name);
}

QString spanishForm(const QString &name)
{
    // The direction is fixed here, whatever the interface language: "Print" gives "Imprimir" under
    // English too. The fallback is the original name, not its normalized key.
    return table(true).value(key(name), name);
}

} // namespace SeedNames
