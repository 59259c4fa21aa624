#pragma once

#include <QObject>

class QWidget;

// Where the keyboard goes in every window of the application. A window that opens without
// having chosen a widget for the keyboard itself gives it to its first text field in Tab
// order (a window that is not a dialog and has no field: to its first text view), so
// that what the user types at once lands where typing belongs, not in a drop-down or on a
// button. Tab leaves a list or a table for the next control of the window rather than
// walking its cells; the arrows move inside it. In a table whose rows are fields, Tab
// walks the fields of one row and then leaves the table. One instance watches the whole
// application, installed by WindowBehaviour; main thread.
class WindowKeyboard : public QObject
{
    Q_OBJECT
public:
    // The widget a window opens with the keyboard in when it chose none; null when it
    // has no text to type into (Qt's own choice, the first control, stands).
    static QWidget *firstTextWidget(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WindowBehaviour;
    using QObject::QObject;
};
