#pragma once

#include <QObject>

// Puts every modal dialog and alert in front of every other window of the application,
// the floating copy queue included, and gives it the keyboard: a prompt hidden behind a
// window that stays on top would leave the program looking frozen. One instance watches
// the whole application; main thread.
class ModalFront : public QObject
{
    Q_OBJECT
public:
    // Installs the application-wide watcher once; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
