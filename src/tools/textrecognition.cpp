#include "tools/textrecognition.h"

#include "model/l10n.h"
#include "tools/clipboardtext.h"
#include "tools/pendingoutput.h"
#include "tools/toolio.h"

#include <QPainter>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cstring>
#include <memory>
#include <omp.h>

namespace TextRecognition {

namespace {

constexpr const char *ocrMarker = "OCR: ";
constexpr const char *languages = "spa+eng";
constexpr int recognitionCode = 10;
constexpr int defaultResolution = 300; // for pictures that state no resolution

ToolError recognitionError(const QString &message)
{
    return ToolError::tool(recognitionCode, message);
}

ToolError unreadableImage()
{
    return recognitionError(L10n::tr(QStringLiteral("no se pudo leer la imagen"),
                                     QStringLiteral("could not read the image")));
}

// One recogniser per process: loading the two languages costs more than a page.
tesseract::TessBaseAPI *recognizer()
{
    static std::unique_ptr<tesseract::TessBaseAPI> api;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto candidate = std::make_unique<tesseract::TessBaseAPI>();
        candidate->SetVariable("debug_file", "/dev/null"); // no chatter on stderr
        if (candidate->Init(nullptr, languages, tesseract::OEM_DEFAULT) == 0) {
            // Full page layout analysis, as for a scanned page (the library's own default
            // reads the picture as one block of text).
            candidate->SetPageSegMode(tesseract::PSM_AUTO);
            api = std::move(candidate);
        }
    }
    return api.get();
}

struct PixDeleter {
    void operator()(Pix *pix) const { pixDestroy(&pix); }
};

} // namespace

Pix *pictureForRecognition(const QImage &picture)
{
    // Formats that become 8-bit RGB exactly as they are: taken as 32-bit words straight
    // away. Anything else (transparency to put on white, 16-bit channels) goes through
    // 8-bit RGB first, as it always did.
    const QImage::Format format = picture.format();
    const bool direct = !picture.hasAlphaChannel()
                        && (format == QImage::Format_RGB32 || format == QImage::Format_Grayscale8
                            || format == QImage::Format_Indexed8 || format == QImage::Format_Mono
                            || format == QImage::Format_MonoLSB);
    QImage rgb;
    if (direct) {
        rgb = picture.convertToFormat(QImage::Format_RGB32);
    } else {
        QImage flat(picture.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, picture);
        rgb = flat.convertToFormat(QImage::Format_RGB32);
    }
    if (rgb.isNull())
        return nullptr;
    const int w = rgb.width(), h = rgb.height();
    Pix *pix = pixCreate(w, h, 32);
    if (!pix)
        return nullptr;
    // 0xffRRGGBB becomes 0xRRGGBB00: red in the highest byte, what the recogniser makes
    // of 8-bit RGB rows itself.
    l_uint32 *const data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
        const auto *from = reinterpret_cast<const quint32 *>(rgb.constScanLine(y));
        l_uint32 *to = data + qsizetype(y) * wpl;
        for (int x = 0; x < w; ++x)
            to[x] = from[x] << 8;
    }
    return pix;
}

ToolResult<QString> recognizeText(const QString &path)
{
    auto loaded = ToolIO::readImage(path, unreadableImage());
    if (!loaded)
        return loaded.error();
    tesseract::TessBaseAPI *api = recognizer();
    if (!api)
        return recognitionError(L10n::tr(
            QStringLiteral("el reconocimiento de texto no está disponible (faltan los datos de "
                           "tesseract spa+eng)"),
            QStringLiteral("text recognition is unavailable (tesseract data spa+eng missing)")));
    // Made straight from the decoded picture: no copy in between, and the recogniser
    // copies it once more for itself.
    const std::unique_ptr<Pix, PixDeleter> picture(pictureForRecognition(loaded.value()));
    if (!picture)
        return unreadableImage();
    // The recogniser hands each step of its line network to a team of 4 OpenMP threads;
    // the hand-offs cost more than the team saves, and on a busy machine the team's
    // spinning waits cost many times the work (one page: 4 s alone, 10 to 60 s in a
    // team at a load of 8 on 8 processors). It runs on this thread alone.
    omp_set_max_active_levels(0);
    api->SetImage(picture.get());
    const int dpi = qRound(loaded.value().dotsPerMeterX() * 0.0254);
    api->SetSourceResolution(dpi >= 70 ? dpi : defaultResolution);
    QStringList lines;
    if (api->Recognize(nullptr) == 0) {
        // The page's text, paragraph after paragraph, each line ended by a line break:
        // the lines one by one give the same in twice the time.
        const std::unique_ptr<char[]> page(api->GetUTF8Text());
        if (page) {
            for (const QString &text : QString::fromUtf8(page.get()).split(QLatin1Char('\n'))) {
                const QString line = text.trimmed();
                if (!line.isEmpty())
                    lines << line;
            }
        }
    }
    api->Clear();
    if (lines.isEmpty())
        return recognitionError(L10n::tr(QStringLiteral("no se encontró texto en la imagen"),
                                         QStringLiteral("no text found in the image")));
    return lines.join(QLatin1Char('\n'));
}

int ocr(const QStringList &paths)
{
    ToolIO::ensureApplication();
    int failures = 0;
    QStringList texts;
    for (const QString &path : paths) {
        const QString name = ToolIO::fileName(path);
        auto text = recognizeText(path);
        auto written = text ? PendingOutput::writeFile(ToolIO::folderOf(path),
                                                       ToolIO::baseName(path)
                                                           + QStringLiteral(".txt"),
                                                       text.value().toUtf8())
                            : ToolResult<QString>(text.error());
        if (!written) {
            ToolIO::printFailure(name, written.error().message);
            ++failures;
            continue;
        }
        texts << text.value();
        ToolIO::printResult(ocrMarker, ToolIO::fileName(written.value()));
    }
    if (!texts.isEmpty()) {
        // The text files are the result; a clipboard that cannot be reached is said but
        // fails no input.
        const auto copied = ClipboardText::set(texts.join(QStringLiteral("\n\n")));
        if (!copied)
            ToolIO::printFailure(L10n::tr(QStringLiteral("portapapeles"),
                                          QStringLiteral("clipboard")),
                                 copied.error().message);
    }
    return failures > 0 ? 1 : 0;
}

} // namespace TextRecognition
