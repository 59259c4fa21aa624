#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class FilePaneViewController;
class QWidget;

// Selecting the items whose names match a typed wildcard pattern, and inverting the
// selection, in a pane's list or icon view (the column view does not take part). Main
// thread.
namespace SelectByPattern {

// Asks for a pattern; nothing when the user cancelled.
using Prompt = std::function<std::optional<QString>(QWidget *parent)>;

// Asks through prompt, or with a dialog over the pane when prompt is empty.
void selectByPattern(FilePaneViewController *pane, const Prompt &prompt = {});
void invertSelection(FilePaneViewController *pane);
// Makes exactly these rows of the active listing the selection of the current view.
void applySelection(FilePaneViewController *pane, const QList<int> &rows);

// Whether a whole name matches: "*" any run of characters, "?" exactly one, ignoring
// case; every other character stands for itself.
bool matches(const QString &name, const QString &pattern);
// Blanks and tabs removed at both ends (line breaks stay).
QString trimmedPattern(const QString &text);

} // namespace SelectByPattern
