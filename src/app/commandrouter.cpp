#include "app/commandrouter.h"

#include "widgets/commandresponder.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

bool isMenu(const QWidget *w)
{
    return qobject_cast<const QMenu *>(w) || qobject_cast<const QMenuBar *>(w);
}

// The widget that last held the keyboard outside any menu, followed for the whole
// application once the first router exists.
QPointer<QWidget> &lastFocus()
{
    static QPointer<QWidget> widget;
    return widget;
}

void followFocus()
{
    static bool following = false;
    if (following || !qApp)
        return;
    following = true;
    lastFocus() = QApplication::focusWidget();
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        if (now && !isMenu(now))
            lastFocus() = now;
    });
}

// Where the chain starts. While a menu is open the window system may hand the focus to
// the menu or the menu bar, or leave no window active at all (an X server reports the
// menu's keyboard grab as the main window losing the focus, and sliding from one title
// to the next grabs again): the commands are still meant for the widget that had the
// keyboard before the menu opened.
QWidget *focusOrWindow()
{
    QWidget *window = QApplication::activeWindow();
    QWidget *focus = QApplication::focusWidget();
    const bool menuOpen = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (menuOpen || isMenu(focus) || !window) {
        QWidget *last = lastFocus();
        if (last && last->isVisible() && (!window || last->window() == window))
            return last;
    }
    if (focus && !isMenu(focus) && (!window || focus->window() == window))
        return focus;
    if (window) {
        QWidget *last = window->focusWidget();
        if (last && !isMenu(last))
            return last;
    }
    return window;
}

// The standard editing actions of a focused text field. Returns whether the field
// answers the action; with run set it also performs it.
std::optional<bool> textFieldAction(const QString &action, bool run)
{
    QWidget *focus = focusOrWindow();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(focus)) {
        if (action == QLatin1String("selectAll:")) {
            if (run)
                spin->selectAll();
            return true;
        }
        return std::nullopt;
    }
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        const bool editable = !line->isReadOnly();
        if (action == QLatin1String("cut:")) {
            if (run)
                line->cut();
            return editable && line->hasSelectedText();
        }
        if (action == QLatin1String("copy:")) {
            if (run)
                line->copy();
            return line->hasSelectedText();
        }
        if (action == QLatin1String("paste:")) {
            if (run)
                line->paste();
            return editable;
        }
        if (action == QLatin1String("selectAll:")) {
            if (run)
                line->selectAll();
            return true;
        }
        if (action == QLatin1String("undo:")) {
            if (run)
                line->undo();
            return line->isUndoAvailable();
        }
        if (action == QLatin1String("redo:")) {
            if (run)
                line->redo();
            return line->isRedoAvailable();
        }
        return std::nullopt;
    }
    auto textAction = [&](auto *edit) -> std::optional<bool> {
        const bool editable = !edit->isReadOnly();
        const bool selection = edit->textCursor().hasSelection();
        if (action == QLatin1String("cut:")) {
            if (run)
                edit->cut();
            return editable && selection;
        }
        if (action == QLatin1String("copy:")) {
            if (run)
                edit->copy();
            return selection;
        }
        if (action == QLatin1String("paste:")) {
            if (run)
                edit->paste();
            return editable && edit->canPaste();
        }
        if (action == QLatin1String("selectAll:")) {
            if (run)
                edit->selectAll();
            return true;
        }
        if (action == QLatin1String("undo:")) {
            if (run)
                edit->undo();
            return editable && edit->document()->isUndoAvailable();
        }
        if (action == QLatin1String("redo:")) {
            if (run)
                edit->redo();
            return editable && edit->document()->isRedoAvailable();
        }
        return std::nullopt;
    };
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return textAction(text);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return textAction(plain);
    return std::nullopt;
}

} // namespace

CommandRouter::CommandRouter(CommandResponder *last) : m_last(last)
{
    followFocus();
}

QList<CommandResponder *> CommandRouter::chain() const
{
    QList<CommandResponder *> links;
    auto add = [&links](CommandResponder *r) {
        if (r && !links.contains(r))
            links << r;
    };
    QWidget *start = focusOrWindow();
    for (QWidget *w = start; w; w = w->parentWidget()) {
        add(dynamic_cast<CommandResponder *>(w));
        if (w->isWindow())
            break;
    }
    add(CommandResponder::forWindow(start ? start->window() : QApplication::activeWindow()));
    add(m_last);
    return links;
}

bool CommandRouter::perform(const QString &action) const
{
    if (const std::optional<bool> answered = textFieldAction(action, false)) {
        if (*answered)
            textFieldAction(action, true);
        return true;
    }
    for (CommandResponder *r : chain()) {
        if (r->performAction(action))
            return true;
    }
    return false;
}

CommandRouter::Validation CommandRouter::validate(const QString &action) const
{
    Validation result;
    if (const std::optional<bool> enabled = textFieldAction(action, false)) {
        result.enabled = *enabled;
        return result;
    }
    for (CommandResponder *r : chain()) {
        bool checked = false;
        bool *checkedOut = &checked;
        if (const std::optional<bool> enabled = r->validateAction(action, checkedOut)) {
            result.enabled = *enabled;
            result.checked = checked;
            return result;
        }
    }
    return result;
}

void CommandRouter::validateMenu(QMenu *menu) const
{
    for (QAction *item : menu->actions()) {
        const QString action = item->property(actionProperty).toString();
        if (action.isEmpty())
            continue;
        const Validation v = validate(action);
        item->setEnabled(v.enabled);
        // A check mark appears once a responder gives one; the item then stays checkable
        // so that an unchecked answer clears it.
        if (v.checked.value_or(false))
            item->setCheckable(true);
        if (item->isCheckable())
            item->setChecked(v.checked.value_or(false));
    }
}
