#pragma once

#include <QString>

#include <memory>

class QFont;
class QTextDocument;
class QThread;

// Documents for the viewer's plain-text view, built away from the main thread. A text
// view lays a whole block out at once, so no block is longer than maxBlockLength: a
// longer line is broken into several blocks, each marked as continuing the one before.
namespace ViewerDocument {

inline constexpr qsizetype maxBlockLength = 2048;
inline constexpr int continuedLine = 1; // the user state of a block that continues a line

// Builds the document on the calling thread and hands it to owner (the main thread).
// The document has a plain-text layout, the given font, wraps as a plain-text view does
// or not at all, and has no undo history. Each block's layout object is made here too:
// the view's first layout pass then touches every block without allocating.
std::unique_ptr<QTextDocument> build(const QString &text, const QFont &font, bool wraps,
                                     QThread *owner);

// The document's text from position from to position to, with a line break only where
// the original text had one.
QString text(const QTextDocument &document, int from, int to);

} // namespace ViewerDocument
