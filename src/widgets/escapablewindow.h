#pragma once

#include "widgets/commandresponder.h"

#include <QWidget>

// A top-level auxiliary window that closes on Esc (with any modifiers) and on the
// cancel command ("cancelOperation:") sent along the command chain. Its creator chooses
// the flags and owns it; main thread.
class EscapableWindow : public QWidget, public CommandResponder
{
    Q_OBJECT
public:
    explicit EscapableWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // Closes the window as its close button would.
    void cancelOperation();

    bool performAction(const QString &action) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
