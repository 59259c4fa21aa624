/*
 * Gives copies and drags of the selection plain text only, which ViewerDocument::text rebuilds
 * from the selection's two positions.
 */
#include "tools/windows/viewertextview.h"

#include "tools/windows/viewerdocument.h"

#include <QMimeData>

QMimeData *ViewerTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *mime = new QMimeData;
    mime->setText(
        ViewerDocument::text(*document(), cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}
