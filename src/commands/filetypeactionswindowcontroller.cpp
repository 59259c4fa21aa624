/*
 * Shows the file-type actions in an editable two-column table and stores each change at once.
 * m_actions is the working copy, and table row n stands for its element n; showWindow fills it
 * from the store and the table is then rebuilt from it. Edits, additions and removals change
 * m_actions first and then save the whole list. Because filling the table raises the same signal
 * as a user's edit, m_reloading marks the changes made by the code itself.
 */
#include "commands/filetypeactionswindowcontroller.h"

#include "commands/filetypeactionstore.h"
#include "model/l10n.h"
#include "widgets/escapablewindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// These indexes must match the order of the header labels and the two columns the constructor
// creates.
constexpr int extColumn = 0;
constexpr int actionScriptColumn = 1;

// What a new action does: lists the archive and shows the listing in the desktop's text
// viewer.
const QString newActionExt = QStringLiteral("zip");
// The quotes around $TX_FILE and $f keep paths with spaces in one piece, and the && chain opens
// the viewer only if the listing succeeded. The help label shows this same text as its example.
const QString newActionScript = QStringLiteral(
    "f=$(mktemp --suffix=.txt) && unzip -l \"$TX_FILE\" > \"$f\" && xdg-open \"$f\"");

// Removes spaces and dots from both ends only: " .zip" becomes "zip", and text made of nothing
// else becomes empty. Dots inside the text stay.
QString trimmedExtension(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto strip = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    while (start < end && strip(text[start]))
        ++start;
    while (end > start && strip(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}
} // namespace

FileTypeActionsWindowController &FileTypeActionsWindowController::shared()
{
    // Created on first use, so the application object must exist by then. It is never deleted,
    // which keeps its widgets from being destroyed during static destruction, after the
    // application object is gone.
    static FileTypeActionsWindowController *controller = new FileTypeActionsWindowController;
    return *controller;
}

FileTypeActionsWindowController::FileTypeActionsWindowController()
    : m_window(new EscapableWindow), m_tableView(new QTableWidget(0, 2))
{
    m_window->setWindowTitle(L10n::tr(QStringLiteral("Acciones por tipo de archivo"),
                                      QStringLiteral("File Type Actions")));
    m_window->resize(600, 300);
    buildContent();
    // Relies on the resize above: for 600 by 300 the rectangle's center is (299, 149), and
    // subtracting it from the screen's center gives the top left corner. Without a screen the
    // window system chooses the place.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
}

void FileTypeActionsWindowController::buildContent()
{
    m_tableView->setHorizontalHeaderLabels(
        {L10n::tr(QStringLiteral("Extensión"), QStringLiteral("Extension")),
         L10n::tr(QStringLiteral("Comando al abrir ($TX_FILE)"),
                  QStringLiteral("Command on open ($TX_FILE)"))});
    m_tableView->setColumnWidth(extColumn, 90);
    m_tableView->setColumnWidth(actionScriptColumn, 450);
    // The script column takes the width that is left, so it grows with the window.
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(22);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked
                                 | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::AnyKeyPressed);
    // itemChanged is also emitted when code sets an item or its text, not just after a user's
    // edit; fieldEdited has to tell the two apart by m_reloading.
    connect(m_tableView, &QTableWidget::itemChanged, this,
            &FileTypeActionsWindowController::fieldEdited);

    m_addButton = new QPushButton(QStringLiteral("+"));
    m_removeButton = new QPushButton(QString(QChar(0x2212)));
    for (QPushButton *button : {m_addButton, m_removeButton}) {
        button->setFixedWidth(26);
        // Keeps Return from pressing one of these buttons if the window is a dialog, since Return
        // also ends a cell edit.
        button->setAutoDefault(false);
    }
    connect(m_addButton, &QPushButton::clicked, this, &FileTypeActionsWindowController::addAction);
    connect(m_removeButton, &QPushButton::clicked, this,
            &FileTypeActionsWindowController::removeAction);

    auto *help = new QLabel(L10n::tr(
        QStringLiteral("Al abrir (doble clic o Intro) un archivo con esa extensión se ejecuta el "
                       "comando con zsh en lugar de la app por defecto. Variables: $TX_FILE "
                       "(archivo) y $TX_DIR (su carpeta). Ejemplo para .zip: ")
            + newActionScript,
        QStringLiteral("When opening (double click or Return) a file with that extension, the "
                       "command runs with zsh instead of the default app. Variables: $TX_FILE "
                       "(the file) and $TX_DIR (its folder). Example for .zip: ")
            + newActionScript));
    help->setWordWrap(true);
    help->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont helpFont = help->font();
    // Scales the default size by 11/13, so a 13 point font gives 11 points and a larger system
    // font keeps the proportion.
    helpFont.setPointSizeF(11 * helpFont.pointSizeF() / 13);
    help->setFont(helpFont);
    help->setForegroundRole(QPalette::PlaceholderText);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);

    // The layout belongs to the window and makes the table, buttons and label its children, so
    // they are deleted along with it.
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);
    layout->addWidget(help);
}

void FileTypeActionsWindowController::showWindow()
{
    // The store is read again at each showing, and unsaved state can't be lost because every
    // change has already been stored.
    m_actions = FileTypeActionStore::actions();
    reloadTable();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void FileTypeActionsWindowController::cancelOperation()
{
    m_window->cancelOperation();
}

void FileTypeActionsWindowController::reloadTable()
{
    // Without the flag, each setItem below would come back through fieldEdited and store the list
    // again while the table is only partly filled.
    m_reloading = true;
    const QFont scriptFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_tableView->setRowCount(int(m_actions.size()));
    for (int row = 0; row < m_actions.size(); ++row) {
        auto *ext = new QTableWidgetItem(m_actions[row].ext);
        auto *script = new QTableWidgetItem(m_actions[row].script);
        script->setFont(scriptFont);
        // The table owns the item from here on and deletes the one it replaces.
        m_tableView->setItem(row, extColumn, ext);
        m_tableView->setItem(row, actionScriptColumn, script);
    }
    m_reloading = false;
}

void FileTypeActionsWindowController::fieldEdited(QTableWidgetItem *item)
{
    if (m_reloading || !item)
        return;
    const int row = item->row();
    // The row is used as an index into m_actions, so a row without an element there is ignored.
    if (row < 0 || row >= m_actions.size())
        return;
    if (item->column() == extColumn) {
        // Empty is an extension too: the action then opens files that have none.
        m_actions[row].ext = trimmedExtension(item->text());
        // Typing ".zip" stores "zip", and the cell is corrected to show what was stored. setText
        // emits itemChanged again, so the flag is raised around it to prevent a nested save.
        if (item->text() != m_actions[row].ext) {
            m_reloading = true;
            item->setText(m_actions[row].ext);
            m_reloading = false;
        }
    } else {
        m_actions[row].script = item->text();
    }
    save();
}

void FileTypeActionsWindowController::save()
{
    FileTypeActionStore::setActions(m_actions);
}

void FileTypeActionsWindowController::addAction()
{
    // The new id keeps the action distinct even when several rows have the same starting
    // extension.
    m_actions.append({QUuid::createUuid(), newActionExt, newActionScript});
    save();
    reloadTable();
    m_tableView->clearSelection();
    // The new action was appended, so its row is the last: with three actions, row 2. Selecting it
    // has to wait until reloadTable has created the row.
    m_tableView->selectRow(int(m_actions.size()) - 1);
}

void FileTypeActionsWindowController::removeAction()
{
    // Single selection mode means that at most one row comes back; with none selected, nothing is
    // removed or saved.
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= m_actions.size())
        return;
    m_actions.removeAt(row);
    save();
    // Rebuilds the rows so that those below the removed one again match their indexes in
    // m_actions.
    reloadTable();
}
