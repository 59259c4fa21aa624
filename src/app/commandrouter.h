#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class CommandResponder;
class QMenu;
class QWidget;

// Delivers the main menu's target-less actions ("newFolder:") along the command chain:
// the widgets from the focus widget up to its window that are CommandResponders, the
// responder the active window's controller registered, then the application delegate.
// While a menu is open the chain starts at the widget that had the keyboard before it
// opened, whatever the window system reports meanwhile.
// A text field being edited answers the standard editing actions before the chain.
// Owned by the application delegate; main thread.
class CommandRouter
{
public:
    explicit CommandRouter(CommandResponder *last = nullptr);

    struct Validation {
        bool enabled = false;
        std::optional<bool> checked; // set when the answering responder gave a check mark
    };

    // The links asked for an action right now, in order (text fields are not links).
    QList<CommandResponder *> chain() const;

    // True when some link handled the action.
    bool perform(const QString &action) const;
    // Disabled when no link answers for the action.
    Validation validate(const QString &action) const;
    // Validates every action of menu that carries an action name (actionProperty).
    void validateMenu(QMenu *menu) const;

    // The QAction property that holds an item's action name.
    static constexpr const char *actionProperty = "txAction";

private:
    CommandResponder *m_last;
};
