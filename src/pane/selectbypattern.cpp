/*
 * Selects rows of a pane's listing, either those whose names fit a wildcard pattern or those not
 * selected now. Both operations work out an ascending list of row numbers and hand it to
 * applySelection, which replaces the view's selection through RowSelection. The pattern comes from
 * the caller's prompt or a modal dialog, and is turned into one regular expression that is tried
 * on each name. Nothing is stored between calls: the pane's view mode decides each time which view
 * is acted on, and column mode ends the work early.
 */
#include "pane/selectbypattern.h"

#include "model/directorymodel.h"
#include "model/fileoperations.h"
#include "model/l10n.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panecollectionview.h"
#include "pane/panetableview.h"
#include "pane/rowselection.h"
#include "platform/pathcodec.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Blocks in a modal dialog until it is closed. Cancelling gives nullopt, while accepting a blank
// field gives an empty string, so the caller has to handle the two separately.
std::optional<QString> askForPattern(QWidget *parent)
{
    // The dialog lives on the stack and owns the widgets and layout created below, so they are
    // destroyed with it on either return.
    QDialog dialog(parent ? parent->window() : nullptr);
    dialog.setWindowTitle(
        L10n::tr(QStringLiteral("Seleccionar por patrón"), QStringLiteral("Select by Pattern")));
    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(L10n::tr(QStringLiteral("Seleccionar por patrón"),
                                      QStringLiteral("Select by Pattern")),
                             &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(
        new QLabel(L10n::tr(QStringLiteral("Usa * y ? como comodines (p. ej. *.jpg)."),
                            QStringLiteral("Use * and ? as wildcards (e.g. *.jpg).")),
                   &dialog));
    auto *field = new QLineEdit(QStringLiteral("*."), &dialog);
    field->setMinimumWidth(220);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *select = buttons->addButton(L10n::tr(QStringLiteral("Seleccionar"),
                                                      QStringLiteral("Select")),
                                             QDialogButtonBox::AcceptRole);
    buttons->addButton(L10n::tr(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                       QDialogButtonBox::RejectRole);
    // Makes Enter in the text field accept the dialog.
    select->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

// Translates the pattern one character at a time. For "*.jp?" the result is ".*\.jp.", which fits
// "a.JPG" but not "a.jp", because "?" needs a character. Escaping keeps the dot of an extension
// from standing for any character.
QRegularExpression expressionFor(const QString &pattern)
{
    QString expression;
    expression.reserve(pattern.size() * 2 + 8);
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the expression cover the whole name: "*.jpg" does not fit "a.jpg.bak". The
    // dot must also match line breaks, since a file name may contain one.
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::DotMatchesEverythingOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

// The view whose selection the pattern and inversion act on; none in column mode.
QAbstractItemView *currentView(FilePaneViewController *pane)
{
    // Callers must check for null, which is how column mode reaches them.
    switch (pane->viewMode()) {
    case FilePaneViewController::PaneViewMode::list:
        return pane->tableView();
    case FilePaneViewController::PaneViewMode::icons:
        return pane->collectionView();
    case FilePaneViewController::PaneViewMode::columns:
        return nullptr;
    }
    return nullptr;
}

} // namespace

namespace SelectByPattern {

bool matches(const QString &name, const QString &pattern)
{
    // Builds the expression anew on each call; selectByPattern builds it once for the whole
    // listing instead. The pattern is used as given, without trimming.
    return expressionFor(pattern).match(name).hasMatch();
}

void selectByPattern(FilePaneViewController *pane, const Prompt &prompt)
{
    // Tested before prompting, so the user isn't asked for a pattern that could not be applied.
    if (pane->viewMode() == FilePaneViewController::PaneViewMode::columns)
        return;
    const std::optional<QString> answer = prompt ? prompt(pane) : askForPattern(pane);
    if (!answer)
        return;
    // A pattern that is empty after trimming leaves the selection alone, whereas one that fits no
    // name goes on to applySelection and clears it.
    const QString pattern = FileOperations::trimBlanks(*answer);
    if (pattern.isEmpty())
        return;
    // The item's own name: a flat view's relative path plays no part.
    const QRegularExpression expression = expressionFor(pattern);
    QList<int> rows;
    // Fetched after the prompt has returned: a dialog runs its own event loop, so the listing may
    // have changed while it was open.
    const FileItemRows &items = pane->activeModel()->items();
    // Walking upwards gives ascending rows, as rangesFor requires.
    for (int row = 0; row < items.size(); ++row)
        if (expression.match(PathCodec::displayName(items[row].name)).hasMatch())
            rows.append(row);
    applySelection(pane, rows);
}

void invertSelection(FilePaneViewController *pane)
{
    QAbstractItemView *view = currentView(pane);
    if (!view)
        return;
    const int rowCount = int(pane->activeModel()->items().size());
    const QList<int> chosen = RowSelection::selectedRows(view->selectionModel(), rowCount);
    QList<int> rows;
    // The chosen rows are distinct and below rowCount, so the difference is never negative.
    rows.reserve(rowCount - chosen.size());
    qsizetype next = 0;
    for (int row = 0; row < rowCount; ++row) {
        // Both sequences ascend, so one pass is enough, without a lookup per row. With 5 rows and
        // 1 and 3 chosen, next moves on at those two and rows becomes 0, 2, 4.
        if (next < chosen.size() && chosen[next] == row)
            ++next;
        else
            rows.append(row);
    }
    applySelection(pane, rows);
}

// The rows must be ascending and numbered as in the view's own model, because they are turned into
// indexes of it here. An empty list clears the selection and leaves the current item and scroll
// position untouched.
void applySelection(FilePaneViewController *pane, const QList<int> &rows)
{
    QAbstractItemView *view = currentView(pane);
    if (!view)
        return;
    QAbstractItemModel *model = view->model();
    // The table selects across all its columns so that whole rows are marked; the icon view uses
    // column 0 alone.
    const int lastColumn = view == pane->tableView() ? model->columnCount() - 1 : 0;
    QItemSelectionModel *selectionModel = view->selectionModel();
    RowSelection::replaceSelection(selectionModel,
                                   RowSelection::rangesFor(model, rows, lastColumn));
    if (!rows.isEmpty()) {
        const QModelIndex first = model->index(rows.first(), 0);
        // NoUpdate moves the current item without touching the selection just made; a selecting
        // flag here could reduce it to this one item.
        selectionModel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        // The table scrolls only if the first row is out of sight, while the icon view brings it
        // to the top.
        view->scrollTo(first, view == pane->tableView() ? QAbstractItemView::EnsureVisible
                                                        : QAbstractItemView::PositionAtTop);
    }
}

} // namespace SelectByPattern
