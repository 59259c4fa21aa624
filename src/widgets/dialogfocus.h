#pragma once

#include <QObject>
#include <QPointer>

#include <unordered_map>

// Gives the keyboard back to the widget that had it when a modal dialog or alert opened,
// once the dialog closes: without it a window manager's reactivation can leave the focus
// on the window's first focusable widget (a sidebar, where the next letter opens an
// entry). One instance watches the whole application; main thread.
class DialogFocus : public QObject
{
    Q_OBJECT
public:
    // Installs the application-wide watcher once; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    std::unordered_map<QObject *, QPointer<QWidget>> m_focusBefore;
};
