/*
 * Produces PNG files from images: a stamped text, a sepia or gray version, or one sheet of
 * labelled thumbnails. The first two handle their paths one by one, reading, transforming and
 * writing each beside its source, and a failure is printed without stopping the rest. The sheet
 * decodes its inputs in parallel, then paints them in order on the calling thread. Output goes
 * through one PNG writer, and the command functions return 0 or 1 as a status. The pixel and size
 * functions hold no state.
 */
#include "tools/imagetools.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "tools/pendingoutput.h"
#include "tools/toolio.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace ImageTools {

namespace {

constexpr const char *watermarkMarker = "MARCA: ";
constexpr const char *filterMarker = "FILTRO: ";
constexpr const char *sheetMarker = "HOJA: ";
// 72 dots per inch divided by 0.0254 metres per inch is 2834.6, rounded up.
constexpr int dotsPerMeterAt72Dpi = 2835; // one point per pixel

// Contact-sheet geometry in pixels.
constexpr int sheetColumns = 4;
// With the strip below it a cell is 320 wide and 346 high. The label fills the lower 20 pixels of
// the 26-pixel strip, which leaves 6 between picture and name.
constexpr int cellSide = 320;
constexpr int labelStrip = 26;
constexpr int labelHeight = 20;
constexpr int gap = 12;

ToolError unreadableImage()
{
    return ToolError::tool(30, L10n::tr(QStringLiteral("no se pudo leer la imagen"),
                                        QStringLiteral("could not read the image")));
}

// Encodes image as PNG into a free name "base + suffix + .png" next to reference.
ToolResult<QString> writePNG(const QImage &image, const QString &suffix, const QString &reference)
{
    const QByteArray png = ToolIO::encodePNG(image);
    // Empty bytes mean the encoding failed; stopping here keeps an empty file from being written.
    if (png.isEmpty())
        return ToolError::tool(31, QStringLiteral("no se pudo escribir la imagen"));
    return PendingOutput::writeFile(ToolIO::folderOf(reference),
                                    ToolIO::baseName(reference) + suffix + QStringLiteral(".png"),
                                    png);
}

// Rounds before clamping, so 254.6 gives 255 and -3.2 gives 0. The bounds are long because
// std::lround returns long and std::clamp needs a single type.
uchar clampChannel(double value)
{
    return uchar(std::clamp(std::lround(value), 0L, 255L));
}

// Works on a converted copy and leaves the source as it was. The letter size follows the width:
// 1400 pixels give 50, and anything narrower than 504 gets the minimum of 18.
QImage stamped(const QImage &source, const QString &text)
{
    QImage canvas = source.convertToFormat(
        source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // The resolution has to be set before the font and its metrics are built, since both take it
    // from the canvas.
    canvas.setDotsPerMeterX(dotsPerMeterAt72Dpi);
    canvas.setDotsPerMeterY(dotsPerMeterAt72Dpi);
    const double size = std::max(canvas.width() / 28.0, 18.0);
    QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    systemFont.setBold(true);
    systemFont.setPointSizeF(size);
    const QFont font(systemFont, &canvas); // at the canvas' 72 dpi: one point per pixel
    const QFontMetricsF metrics(font, &canvas);
    // The line box ends 0.7 x size above the bottom edge; the baseline sits a descent
    // above the box's bottom.
    const QPointF baseline(canvas.width() - metrics.horizontalAdvance(text) - size,
                           canvas.height() - 0.7 * size - metrics.descent());
    // Drawing the text as a path lets the fill and the outline follow the same shape, so the mark
    // shows on dark and on light pictures. At size 50 the outline is 1 pixel wide.
    QPainterPath path;
    path.addText(baseline, font, text);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor(255, 255, 255, qRound(0.55 * 255)));
    painter.strokePath(path, QPen(QColor(0, 0, 0, qRound(0.35 * 255)), 0.02 * size));
    // Painting must have ended before the canvas is returned.
    painter.end();
    return canvas;
}

// One sheet input decoded straight at the size it is drawn (fast for large JPEGs); a null
// image when it cannot be read.
QImage sheetPicture(const QString &path)
{
    // The read error is dropped here: a null image is all the sheet needs to skip the cell.
    auto image = ToolIO::readImage(path, unreadableImage(), QSize(cellSide, cellSide));
    return image ? image.value() : QImage();
}

} // namespace

// Blends 90% of the sepia tone with 10% of the original colour and keeps alpha. The tone is capped
// at 255 before blending because its red and green weights add up to more than 1. White gives
// (255, 255, 241): blue is 0.9 x 238.9 + 25.5 = 240.5.
QRgb sepiaPixel(QRgb c)
{
    const double r = qRed(c), g = qGreen(c), b = qBlue(c);
    const double sr = std::min(255.0, 0.393 * r + 0.769 * g + 0.189 * b);
    const double sg = std::min(255.0, 0.349 * r + 0.686 * g + 0.168 * b);
    const double sb = std::min(255.0, 0.272 * r + 0.534 * g + 0.131 * b);
    return qRgba(clampChannel(0.9 * sr + 0.1 * r), clampChannel(0.9 * sg + 0.1 * g),
                 clampChannel(0.9 * sb + 0.1 * b), qAlpha(c));
}

// The weights are the Rec. 709 luma ones and add up to 1, so white stays 255, while pure green
// becomes 182 and pure blue 18.
QRgb monoPixel(QRgb c)
{
    const uchar y = clampChannel(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c));
    return qRgba(y, y, y, qAlpha(c));
}

QImage applyFilter(const QImage &image, bool sepia)
{
    // Both formats hold one QRgb per pixel, which the cast below relies on. Alpha is not
    // premultiplied, so the filters work on the real colour of translucent pixels.
    QImage out = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                               : QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = sepia ? sepiaPixel(line[x]) : monoPixel(line[x]);
    }
    return out;
}

// Needs a count of at least 1, since columns is a divisor. Five pictures take 4 columns and 2
// rows: 12 + 332 x 4 = 1340 wide and 12 + 358 x 2 = 728 high.
QSize contactSheetSize(int count)
{
    const int columns = std::min(count, sheetColumns);
    const int rows = (count + columns - 1) / columns;
    return {gap + (cellSide + gap) * columns, gap + (cellSide + labelStrip + gap) * rows};
}

int watermark(const QString &text, const QStringList &paths)
{
    ToolIO::ensureApplication();
    const QString suffix = L10n::tr(QStringLiteral(" marca"), QStringLiteral(" watermark"));
    int failures = 0;
    for (const QString &path : paths) {
        auto image = ToolIO::readImage(path, unreadableImage());
        // A read failure is carried into written, so the single check below covers reading and
        // writing alike.
        auto written = image ? writePNG(stamped(image.value(), text), suffix, path)
                             : ToolResult<QString>(image.error());
        if (!written) {
            ToolIO::printFailure(ToolIO::fileName(path), written.error().message);
            ++failures;
            continue;
        }
        ToolIO::printResult(watermarkMarker, ToolIO::fileName(written.value()));
    }
    return failures > 0 ? 1 : 0;
}

int filter(const QString &kind, const QStringList &paths)
{
    // Any kind other than "sepia" gives the gray filter.
    const bool sepia = kind == QLatin1String("sepia");
    const QString suffix = sepia ? QStringLiteral(" sepia")
                                 : L10n::tr(QStringLiteral(" gris"), QStringLiteral(" gray"));
    int failures = 0;
    for (const QString &path : paths) {
        auto image = ToolIO::readImage(path, unreadableImage());
        auto written = image ? writePNG(applyFilter(image.value(), sepia), suffix, path)
                             : ToolResult<QString>(image.error());
        if (!written) {
            ToolIO::printFailure(ToolIO::fileName(path), written.error().message);
            ++failures;
            continue;
        }
        ToolIO::printResult(filterMarker, ToolIO::fileName(written.value()));
    }
    return failures > 0 ? 1 : 0;
}

// Returns 1 only for fewer than two paths or a sheet that cannot be written. An unreadable input
// leaves its cell empty and does not change the status.
int contactSheet(const QStringList &paths)
{
    if (paths.size() < 2) {
        ToolIO::printMessage(L10n::tr(QStringLiteral("selecciona al menos dos imágenes"),
                                      QStringLiteral("select at least two images")));
        return 1;
    }
    ToolIO::ensureApplication();
    // blockingMapped() keeps the input order, so pictures[i] belongs to paths[i]. The mapped
    // function runs on pool threads and does no painting.
    const QList<QImage> pictures = QtConcurrent::blockingMapped(paths, sheetPicture);

    const QSize size = contactSheetSize(int(paths.size()));
    // Has to match the column count inside contactSheetSize(), or cells would fall outside the
    // sheet.
    const int columns = std::min(int(paths.size()), sheetColumns);
    QImage sheet(size, QImage::Format_RGB32);
    sheet.setDotsPerMeterX(dotsPerMeterAt72Dpi);
    sheet.setDotsPerMeterY(dotsPerMeterAt72Dpi);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // At the sheet's 72 dpi, 11 points are 11 pixels, so one line fits the 20-pixel label.
    font.setPointSize(11);
    painter.setFont(font);
    painter.setPen(QColor(85, 85, 85)); // dark gray: one third of white

    for (int i = 0; i < pictures.size(); ++i) {
        const QImage &picture = pictures[i];
        if (picture.isNull())
            continue; // a text file or a damaged picture: its block stays white, unlabelled
        // With four columns, picture 5 is in column 1 of row 1: x = 12 + 332 = 344 and top = 12 +
        // 358 = 370.
        const int x = gap + (cellSide + gap) * (i % columns);
        const int top = gap + (cellSide + labelStrip + gap) * (i / columns);
        // Fits the picture to the cell by its longer side and enlarges small ones too. A 640 x 480
        // picture becomes 320 x 240 and is centred with 40 pixels above and below.
        const QSizeF fitted =
            QSizeF(picture.size()).scaled(cellSide, cellSide, Qt::KeepAspectRatio);
        painter.drawImage(QRectF(x + (cellSide - fitted.width()) / 2,
                                 top + (cellSide - fitted.height()) / 2, fitted.width(),
                                 fitted.height()),
                          picture);
        const QRectF label(x, top + cellSide + labelStrip - labelHeight, cellSide, labelHeight);
        // The clip stops a long name that wraps from running into the row below. Restoring the
        // state lifts it again; otherwise the next picture would be clipped to this label.
        painter.save();
        painter.setClipRect(label);
        painter.drawText(label, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         PathCodec::displayName(ToolIO::fileName(paths[i])));
        painter.restore();
    }
    painter.end();

    // Serves only to supply a folder and a base name: writePNG() adds the extension itself. The
    // sheet goes beside the first path, even if that one could not be read.
    const QString reference = ToolIO::folderOf(paths.first()) + QLatin1Char('/')
                              + L10n::tr(QStringLiteral("hoja de contactos.png"),
                                         QStringLiteral("contact sheet.png"));
    const auto written = writePNG(sheet, QString(), reference);
    if (!written) {
        ToolIO::printMessage(written.error().message);
        return 1;
    }
    ToolIO::printResult(sheetMarker, ToolIO::fileName(written.value()));
    return 0;
}

} // namespace ImageTools
