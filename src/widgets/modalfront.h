#pragma once

#include <QObject>

class QWidget;

// Keeps every modal dialog and alert in front of the application's own windows, the
// floating copy queue included, and gives it the keyboard while this program has it: a
// prompt hidden behind a window that stays on top would leave the program looking frozen.
// While another program has the keyboard a new prompt takes nothing from it: the prompt
// asks for attention, stays out of the layer above other programs' windows, and comes
// forward with the keyboard when the user comes back to this program (a click on one of
// its windows, the prompt included). A prompt with the property `comesForwardAlways` set
// to true comes forward with the keyboard at once even then. One instance watches the
// whole application, installed by WindowBehaviour; main thread.
class ModalFront : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *comesForwardAlways = "tx.comesForwardAlways";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WindowBehaviour;
    explicit ModalFront(QObject *parent);
    // The user may have come to this program or left it.
    void keyboardMoved();
    // The display gives the keyboard to a window of another program.
    static bool keyboardElsewhere();
    static void bringForward(QWidget *w);
};
