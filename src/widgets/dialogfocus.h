#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <unordered_map>

class QWidget;

// Gives the keyboard back to the widget that had it when a modal dialog or alert opened,
// once the dialog closes: without it a window manager's reactivation leaves the focus on
// the window's first focusable widget (a sidebar, where the next key switches the folder).
// When that widget is gone meanwhile (the field of an inline rename that the alert was
// about), the nearest container that took the keyboard gets it (the list); such a field
// that closes while it has the keyboard gives it to its list at once. One instance
// watches the whole application, installed by WindowBehaviour; main thread.
class DialogFocus : public QObject
{
    Q_OBJECT
protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WindowBehaviour;
    using QObject::QObject;
    // The widget that had the keyboard, then its ancestors that can take it, nearest first.
    using Chain = QList<QPointer<QWidget>>;
    static Chain chainOf(QWidget *focus);
    static QWidget *firstUsable(const Chain &chain);
    void handBack(QWidget *window);

    std::unordered_map<QObject *, Chain> m_focusBefore; // by dialog
    std::unordered_map<QObject *, Chain> m_pending; // by window, until it is active again
};
