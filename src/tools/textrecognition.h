#pragma once

#include "tools/toolerror.h"

#include <QImage>
#include <QString>
#include <QStringList>

struct Pix;

// `--ocr`: the text of pictures, recognised by tesseract in Spanish and English. Main
// thread, one picture at a time.
namespace TextRecognition {

// The text in a picture, its lines joined by "\n" (never empty). Errors (code 10):
// unreadable picture, no text found, recogniser unavailable.
ToolResult<QString> recognizeText(const QString &path);

// Writes "base.txt" next to each picture and then puts all texts written, in argument
// order and separated by a blank line, on the clipboard (through xclip or wl-copy).
int ocr(const QStringList &paths);

// The picture as the recogniser reads it: put on white, one 32-bit word per pixel with
// red, green and blue from the highest byte down and 0 below. Owned by the caller
// (pixDestroy); nothing for a null picture.
Pix *pictureForRecognition(const QImage &picture);

} // namespace TextRecognition
