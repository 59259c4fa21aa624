#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// `--watermark`, `--filter` and `--contact-sheet`: new PNG images next to their inputs.
// Main thread; makes its own windowless application object when none exists.
namespace ImageTools {

// Stamps text in the lower right corner of each image: bold, 1/28 of the image width
// high (at least 18 px), white at 55 % opacity outlined in black at 35 %, ending one
// letter height from the right edge with its line box 0.7 of it above the bottom.
int watermark(const QString &text, const QStringList &paths);

// "sepia" (exactly) tones each image in sepia, any other kind turns it gray; see the
// formulas below. Alpha is kept.
int filter(const QString &kind, const QStringList &paths);

// All images on one white sheet, up to four columns: each in a 320-pixel square above
// a 26-pixel strip with its file name, blocks 12 pixels apart and from the edges.
int contactSheet(const QStringList &paths);

// Sepia at intensity 0.9: the sepia tone s of a colour c (8-bit channels) is
//   s.r = 0.393 c.r + 0.769 c.g + 0.189 c.b
//   s.g = 0.349 c.r + 0.686 c.g + 0.168 c.b
//   s.b = 0.272 c.r + 0.534 c.g + 0.131 c.b   (each clamped to 255)
// and the result is 0.9 s + 0.1 c, rounded.
QRgb sepiaPixel(QRgb color);
// Gray: every channel becomes the Rec. 709 luma 0.2126 r + 0.7152 g + 0.0722 b, rounded.
QRgb monoPixel(QRgb color);
QImage applyFilter(const QImage &image, bool sepia);

// Size in pixels of the sheet for count images.
QSize contactSheetSize(int count);

} // namespace ImageTools
