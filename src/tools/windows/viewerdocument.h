#pragma once

#include "platform/backgroundwork.h"

#include <QString>

#include <memory>

class QFont;
class QTextDocument;
class QThread;

// Documents for the viewer's plain-text view, built away from the main thread. A text
// block costs some hundred bytes whatever it holds, and a view lays a whole block out at
// once, so blocks are neither many nor long: consecutive lines share a block (joined by
// line separators, U+2028) up to maxBlockLength characters, and a longer line is broken
// into blocks of its own, each after the first marked as continuing the one before. The
// whole kept file then makes a few thousand blocks, however many lines it has.
namespace ViewerDocument {

inline constexpr qsizetype maxBlockLength = 2048;
inline constexpr int continuedLine = 1; // the user state of a block that continues a line

// Builds the document on the calling thread and hands it to owner (the main thread).
// The document has a plain-text layout, the given font, wraps as a plain-text view does
// or not at all, and has no undo history. Each block's layout object is made here too:
// the view's first layout pass then touches every block without allocating. None when
// the token was cancelled meanwhile.
std::unique_ptr<QTextDocument> build(const QString &text, const QFont &font, bool wraps,
                                     QThread *owner, const CancelToken &token = {});

// The document's text from position from to position to, with a line break only where
// the original text had one, and the text's own line separators kept.
QString text(const QTextDocument &document, int from, int to);

} // namespace ViewerDocument
