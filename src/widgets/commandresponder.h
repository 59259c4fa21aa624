#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

// One link of the command chain that menu items travel: the focused pane, then its
// container, then the window controller, then the application delegate. Actions are
// named as selectors ("newFolder:", "moveToTrash:"). Main thread.
//
// How the chain is found: the router walks from the focus widget up its parents and asks
// every widget that is a CommandResponder (a pane, a container). A window controller
// that is not itself a widget of its window registers itself as its window's responder,
// once its window exists:
//
//     CommandResponder::registerForWindow(m_window, this);
//
// and clears it (registerForWindow(m_window, nullptr)) in its destructor when the window
// can outlive it. The router asks the registered responder of the active window after
// the widgets and before the application delegate.
class CommandResponder
{
public:
    virtual ~CommandResponder() = default;

    // Runs the action when this responder handles it; false passes it on.
    virtual bool performAction(const QString &action) = 0;

    // Validation of a menu item: nothing when this responder does not handle the action
    // (the next link is asked); otherwise whether the item is enabled. *checked is set
    // when the item shows a check mark.
    virtual std::optional<bool> validateAction(const QString &action, bool *checked)
    {
        Q_UNUSED(action);
        Q_UNUSED(checked);
        return std::nullopt;
    }

    static void registerForWindow(QWidget *window, CommandResponder *responder)
    {
        if (window)
            window->setProperty(windowResponderProperty,
                                QVariant::fromValue(reinterpret_cast<quintptr>(responder)));
    }
    static CommandResponder *forWindow(const QWidget *window)
    {
        if (!window)
            return nullptr;
        return reinterpret_cast<CommandResponder *>(
            window->property(windowResponderProperty).value<quintptr>());
    }

private:
    static constexpr const char *windowResponderProperty = "tx.windowResponder";
};
