/*
 * Turns images and documents into PDF files beside their sources. An image is written through qpdf
 * as a single page holding its raw samples, with transparency as a separate mask; a document is
 * laid out and painted page by page through Qt's PDF writer. Both ways write to a pending output
 * in the source's folder and publish it under the final name only after everything was written
 * without error. The batch loop chooses the way by file extension, reports each outcome and goes
 * on after a failure.
 */
#include "tools/pdfconverter.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "tools/documentpaginator.h"
#include "tools/documentreader.h"
#include "tools/pendingoutput.h"
#include "tools/qpdfoutput.h"
#include "tools/toolio.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <malloc.h>
#include <mutex>

namespace PDFConverter {

namespace {

constexpr const char *pdfMarker = "PDF: ";
constexpr double margin = 46;
constexpr double frameWidth = 503; // A4 less two margins
// The A4 height of 842 points less two margins.
constexpr double frameHeight = 750;
constexpr int documentFontSize = 12;

ToolError cannotCreate()
{
    return ToolError::tool(3, QStringLiteral("no se pudo crear el PDF"));
}

ToolError unreadableImage()
{
    return ToolError::tool(4, L10n::tr(QStringLiteral("no se pudo leer la imagen"),
                                       QStringLiteral("could not read the image")));
}

// Qt's PDF writer compresses every finished page through two fresh 16 MiB buffers. With
// the C library's default thresholds each page grows the heap by them (or maps them),
// faults in fresh pages and gives the memory back at once: a third or more of a long
// text's conversion. Freed memory is kept in the heap for the next page instead; what
// stays resident is only what the pages used.
void keepLargeBuffersForReuse()
{
    // The settings hold for the whole process, so one call serves every later document.
    static std::once_flag once;
    std::call_once(once, [] {
        ::mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
}

QString pdfName(const QString &source)
{
    return ToolIO::baseName(source) + QStringLiteral(".pdf");
}

// A page coordinate in its shortest decimal form.
std::string number(double value)
{
    // QString::number ignores the locale, so the decimal sign is the point that PDF syntax
    // requires: 343.5 gives "343.5" and 503.0 gives "503".
    return QString::number(value, 'g', 12).toStdString();
}

// Samples of an image in the layout a PDF image stream wants: gray or RGB, 8 bits,
// and the alpha channel apart when the picture has one.
struct Samples {
    // Rows from top to bottom without padding, one byte per pixel when gray, else three.
    std::string pixels;
    // One byte per pixel; empty when the picture has no alpha channel, which is what
    // convertImage() tests.
    std::string alpha;
    bool gray = false;
};

Samples samplesOf(const QImage &image)
{
    Samples s;
    const bool hasAlpha = image.hasAlphaChannel();
    // A gray picture with alpha goes out as RGB, because its alpha is split off from the RGBA
    // layout.
    s.gray = image.isGrayscale() && !hasAlpha;
    // These formats have a fixed byte order on every machine, and RGBA8888 keeps colours
    // unmultiplied by alpha, as a soft mask expects them.
    const QImage converted = image.convertToFormat(s.gray     ? QImage::Format_Grayscale8
                                                   : hasAlpha ? QImage::Format_RGBA8888
                                                              : QImage::Format_RGB888);
    const int w = converted.width(), h = converted.height();
    const int channels = s.gray ? 1 : 3;
    // Widened before multiplying: 30,000 x 30,000 pixels in RGB take 2.7 billion bytes, more than
    // an int holds.
    s.pixels.resize(size_t(w) * size_t(h) * size_t(channels));
    if (hasAlpha)
        s.alpha.resize(size_t(w) * size_t(h));
    char *out = s.pixels.data();
    for (int y = 0; y < h; ++y) {
        // QImage pads each line to a multiple of four bytes: five RGB pixels are 15 bytes in a
        // line of 16. Copying the image as one block would carry the padding along and slant the
        // picture.
        const uchar *line = converted.constScanLine(y);
        if (!hasAlpha) {
            std::copy_n(line, size_t(w) * size_t(channels), out);
            out += size_t(w) * size_t(channels);
            continue;
        }
        // The colour pointer runs on from row to row, while this one is computed anew for each.
        char *a = s.alpha.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            *out++ = char(line[4 * x]);
            *out++ = char(line[4 * x + 1]);
            *out++ = char(line[4 * x + 2]);
            a[x] = char(line[4 * x + 3]);
        }
    }
    return s;
}

// Serves the picture and its mask alike. The data must hold exactly width x height x components
// bytes, since the dictionary describes them as 8-bit samples and a reader has nothing else to go
// by.
QPDFObjectHandle imageStream(QPDF &pdf, int width, int height, const char *colorSpace,
                             std::string data)
{
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // Left unfiltered here: the writer compresses it with Flate.
    stream.replaceStreamData(std::move(data), QPDFObjectHandle::newNull(),
                             QPDFObjectHandle::newNull());
    return stream;
}

} // namespace

const QStringList &imageExtensions()
{
    static const QStringList extensions{QStringLiteral("png"),  QStringLiteral("jpg"),
                                        QStringLiteral("jpeg"), QStringLiteral("heic"),
                                        QStringLiteral("heif"), QStringLiteral("tiff"),
                                        QStringLiteral("tif"),  QStringLiteral("gif"),
                                        QStringLiteral("bmp"),  QStringLiteral("webp")};
    return extensions;
}

// Goes by the name alone; an image under another extension is read as a document.
bool isImagePath(const QString &path)
{
    return imageExtensions().contains(ToolIO::suffix(path));
}

QSizeF imagePageSize(QSize pixels)
{
    const double w = pixels.width() / 2.0, h = pixels.height() / 2.0;
    // The 1.0 keeps small pictures from being enlarged, and the inner max() avoids dividing by
    // zero. For 2000 x 1000 pixels, w is 1000 and h is 500, so s = min(1, 0.503, 1.5) = 0.503 and
    // the page is 595 x 343.5 points.
    const double s = std::min({1.0, frameWidth / std::max(w, 1.0), frameHeight / std::max(h, 1.0)});
    return {w * s + 2 * margin, h * s + 2 * margin};
}

ToolResult<QString> convertImage(const QString &source)
{
    const auto read = ToolIO::readImage(source, unreadableImage());
    if (!read)
        return read.error();
    const QImage &image = read.value();

    const QSizeF pageSize = imagePageSize(image.size());
    // Taking the margins off again gives the scaled picture size, so the scale is worked out in
    // one place.
    const double drawnWidth = pageSize.width() - 2 * margin;
    const double drawnHeight = pageSize.height() - 2 * margin;
    auto out = PendingOutput::create(ToolIO::folderOf(source));
    if (!out)
        return out.error();
    // qpdf reports errors by throwing; they become an ordinary result here and do not stop the
    // batch.
    try {
        QPDF pdf;
        pdf.emptyPDF();
        Samples samples = samplesOf(image);
        QPDFObjectHandle picture = imageStream(pdf, image.width(), image.height(),
                                               samples.gray ? "/DeviceGray" : "/DeviceRGB",
                                               std::move(samples.pixels));
        if (!samples.alpha.empty())
            picture.getDict().replaceKey("/SMask",
                                         imageStream(pdf, image.width(), image.height(),
                                                     "/DeviceGray", std::move(samples.alpha)));
        // PDF draws an image in a unit square, which this matrix stretches to the drawn size and
        // moves in by the margin from the lower left corner. The 2000 x 1000 picture gives "q 503
        // 0 0 251.5 46 46 cm /Im0 Do Q".
        const std::string content = "q " + number(drawnWidth) + " 0 0 " + number(drawnHeight) + " "
                                    + number(margin) + " " + number(margin) + " cm /Im0 Do Q\n";
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 "
                                                        + number(pageSize.width()) + " "
                                                        + number(pageSize.height()) + "] >>");
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", picture);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        // The page tree refers to pages as indirect objects; false appends the page at the end.
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)),
                                            false);
        if (auto written = writeQpdf(pdf, out.value()); !written)
            return written.error();
    } catch (const std::exception &) {
        return cannotCreate();
    }
    return out.value().publish(pdfName(source));
}

ToolResult<QString> convertDocument(const QString &source)
{
    auto read = DocumentReader::readSource(source);
    if (!read)
        return read.error();
    if (read.value().isEmpty())
        return ToolError::tool(2,
                               L10n::tr(QStringLiteral("el documento está vacío o no es legible"),
                                        QStringLiteral("document is empty or unreadable")));

    auto out = PendingOutput::create(ToolIO::folderOf(source));
    if (!out)
        return out.error();
    // Must come before the writer starts compressing pages.
    keepLargeBuffersForReuse();
    QFile file;
    // The descriptor belongs to the pending output, which still needs it for publishing, so QFile
    // must leave it open.
    if (!file.open(out.value().fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return cannotCreate();
    {
        // The block ends the painter and then the writer before the file is flushed, so their last
        // bytes are included.
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Talvorandix"));
        writer.setTitle(PathCodec::displayName(ToolIO::fileName(source)));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(margin, margin, margin, margin),
                                         QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            return cannotCreate();
        // Laid out at the writer's resolution, one frame of 503 x 750 points per page.
        QFont font = read.value().document ? read.value().document->defaultFont() : QFont();
        // Only the size is imposed; the family stays the document's own, or the application's when
        // there is no text document.
        font.setPointSize(documentFontSize);
        // Converts points to the writer's units: at 1200 dots per inch it is 16.67, and the frame
        // is about 8383 units wide.
        const double scale = writer.resolution() / 72.0;
        DocumentPaginator paginator(writer, painter,
                                    QSizeF(frameWidth * scale, frameHeight * scale), font);
        const auto painted = paginator.paint(read.value());
        if (!painted) {
            // Ended by hand while the writer still exists; the painting error is the one returned,
            // whatever end() answers.
            painter.end();
            return painted.error();
        }
        if (!painter.end())
            return cannotCreate();
    }
    // QFile buffers its writes, so a full disk may show only at the flush; error() also tells of
    // writes that failed earlier.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return ToolError{QLatin1String(ToolError::posixDomain), 0, file.errorString()};
    file.close();
    auto published = out.value().publish(pdfName(source));
    // A picture or style sheet that could not be had is left out, as a missing one is;
    // the document is converted and the user hears which, once each.
    if (published && read.value().document) {
        // These lines do not count as failures: the result stays a success and so does the exit
        // code.
        for (const QString &note : read.value().document->leftOut())
            ToolIO::printFailure(ToolIO::fileName(source), note);
    }
    return published;
}

int convert(const QStringList &paths)
{
    // Fonts and painting need an application object, so this precedes the first conversion.
    ToolIO::ensureApplication();
    int failures = 0;
    for (const QString &path : paths) {
        const auto result = isImagePath(path) ? convertImage(path) : convertDocument(path);
        if (result) {
            // The name comes from the published path, not from the input.
            ToolIO::printResult(pdfMarker, ToolIO::fileName(result.value()));
        } else {
            ToolIO::printFailure(ToolIO::fileName(path), result.error().message);
            ++failures;
        }
    }
    return failures > 0 ? 1 : 0;
}

} // namespace PDFConverter
