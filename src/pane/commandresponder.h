#pragma once

#include <QString>

#include <optional>

// One link of the command chain that menu items travel: the focused pane, then its
// container, then the window controller, then the application delegate. Actions are
// named as selectors ("newFolder:", "moveToTrash:"). Main thread.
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
};
