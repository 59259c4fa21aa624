#pragma once

#include <QPlainTextEdit>

// The viewer's read-only text view. Copying gives the file's own lines back, joining
// the blocks a long line was broken into. Main thread.
class ViewerTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData *createMimeDataFromSelection() const override;
};
