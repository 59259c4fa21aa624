/*
 * Cuts the subject out of each picture and writes it as a PNG with a transparent surround.
 * removeBackground takes one path at a time, gets a grey mask of the picture's own size from
 * subjectMask, lowers each pixel's alpha to it and hands the encoded bytes to PendingOutput.
 * subjectMask runs GrabCut on a flattened, reduced copy, rejects a result too small or too full,
 * and scales the rest back. Errors travel as ToolResult values, so a bad picture is reported and
 * the loop goes on.
 */
#include "tools/visiontools.h"

#include "model/l10n.h"
#include "tools/pendingoutput.h"
#include "tools/toolio.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace VisionTools {

namespace {

constexpr const char *cutOutMarker = "SIN FONDO: ";
constexpr int visionCode = 10;

// GrabCut works on a reduced copy; its mask is scaled back to the picture's size.
constexpr int grabCutSide = 480;
constexpr int grabCutIterations = 5;
constexpr double borderFraction = 0.04;
constexpr double minimumSubject = 0.01;
constexpr double unseparated = 0.98;

ToolError visionError(const QString &message)
{
    return ToolError::tool(visionCode, message);
}

ToolError unreadablePicture()
{
    return visionError(L10n::tr(QStringLiteral("no se pudo leer la imagen"),
                                QStringLiteral("could not read the image")));
}

// The picture on white, as 8-bit RGB rows (what GrabCut reads).
QImage opaqueRGB(const QImage &picture)
{
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB888);
    // Painting over white blends half-transparent pixels and hides any colour stored under fully
    // transparent ones; a bare format conversion would not blend. The temporary painter ends with
    // its statement, before flat is returned.
    QImage flat(picture.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, picture);
    return flat;
}

} // namespace

ToolResult<QImage> subjectMask(const QImage &picture)
{
    const ToolError noSubject = visionError(
        L10n::tr(QStringLiteral("no se detectó ningún sujeto en la imagen"),
                 QStringLiteral("no subject detected in the image")));
    if (picture.width() < 8 || picture.height() < 8)
        return noSubject;
    const QImage small = opaqueRGB(picture.width() > grabCutSide || picture.height() > grabCutSide
                                       ? picture.scaled(grabCutSide, grabCutSide,
                                                        Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation)
                                       : picture);
    const int w = small.width(), h = small.height();
    // A 480 by 320 copy gives int(0.04 * 320) = 12, so the seed is 456 by 296; everything outside
    // it is fixed as background.
    const int border = std::max(1, int(borderFraction * std::min(w, h)));
    const cv::Rect seed(border, border, w - 2 * border, h - 2 * border);
    cv::Mat mask;
    try {
        // Wraps the rows of small without copying, so small must outlive pixels. The stride is
        // passed because QImage pads rows to four bytes: 479 pixels take 1437 bytes but stand 1440
        // apart.
        cv::Mat pixels(h, w, CV_8UC3, const_cast<uchar *>(small.constBits()),
                       size_t(small.bytesPerLine()));
        cv::Mat background, foreground;
        cv::grabCut(pixels, mask, seed, background, foreground, grabCutIterations,
                    cv::GC_INIT_WITH_RECT);
    } catch (const cv::Exception &) {
        return noSubject; // GrabCut refuses pictures it cannot model at all (e.g. one colour)
    }
    cv::Mat subject = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD); // 255 or 0
    // For that 480 by 320 copy, fewer than 1536 subject pixels is too little, and 132277 or more
    // of the seed's 134976 means the seed came back almost untouched.
    const double area = cv::countNonZero(subject);
    const double inSeed = cv::countNonZero(subject(seed));
    if (area < minimumSubject * w * h || inSeed >= unseparated * seed.area())
        return noSubject;

    cv::Mat full;
    // Linear interpolation turns the hard 0 or 255 steps into the soft edge.
    cv::resize(subject, full, cv::Size(picture.width(), picture.height()), 0, 0, cv::INTER_LINEAR);
    QImage alpha(picture.size(), QImage::Format_Grayscale8);
    // Row by row, because the QImage rows are padded and those of the matrix are not.
    for (int y = 0; y < alpha.height(); ++y)
        std::memcpy(alpha.scanLine(y), full.ptr(y), size_t(alpha.width()));
    return alpha;
}

int removeBackground(const QStringList &paths)
{
    ToolIO::ensureApplication();
    const QString suffix = L10n::tr(QStringLiteral(" sin fondo.png"),
                                    QStringLiteral(" no background.png"));
    int failures = 0;
    for (const QString &path : paths) {
        const QString name = ToolIO::fileName(path);
        auto loaded = ToolIO::readImage(path, unreadablePicture());
        // A read error is passed on as the mask's error, so both failures reach the same report
        // below.
        auto mask = loaded ? subjectMask(loaded.value()) : ToolResult<QImage>(loaded.error());
        ToolResult<QString> written = mask.ok() ? ToolResult<QString>(QString())
                                                : ToolResult<QString>(mask.error());
        if (mask) {
            // ARGB32 is not premultiplied, so alpha can change without touching the colours. The
            // smaller alpha wins: 100 under a mask of 255 stays 100, 255 under 40 becomes 40.
            QImage cutOut = loaded.value().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < cutOut.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(cutOut.scanLine(y));
                const uchar *keep = mask.value().constScanLine(y);
                for (int x = 0; x < cutOut.width(); ++x)
                    line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]),
                                    std::min<int>(qAlpha(line[x]), keep[x]));
            }
            const QByteArray png = ToolIO::encodePNG(cutOut);
            written = png.isEmpty()
                          ? ToolResult<QString>(
                              visionError(QStringLiteral("no se pudo escribir el PNG")))
                          : PendingOutput::writeFile(ToolIO::folderOf(path),
                                                     ToolIO::baseName(path) + suffix, png);
        }
        if (!written) {
            ToolIO::printFailure(name, written.error().message);
            ++failures;
            continue;
        }
        ToolIO::printResult(cutOutMarker, ToolIO::fileName(written.value()));
    }
    return failures > 0 ? 1 : 0;
}

} // namespace VisionTools
