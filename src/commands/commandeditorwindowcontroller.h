#pragma once

#include "commands/customcommand.h"

#include <QList>
#include <QObject>

class EscapableWindow;
class QColorDialog;
class QComboBox;
class QTableWidget;
class QPushButton;
class QWidget;

// The one window that edits the command list: a table of name, script, category and
// colour; every change is written to the store at once. Created on first use and kept
// with its window until the process ends. Main thread.
class CommandEditorWindowController : public QObject
{
    Q_OBJECT
public:
    static inline constexpr char manualURLKey[] = "commandBarManualURL";
    static inline constexpr char defaultManualURL[] = "https://talvorandix.org/manual/command-bar";

    static CommandEditorWindowController &shared();

    // Reloads the list from the store into the table, shows the window and brings it forward.
    void showWindow();

    EscapableWindow *window() const { return m_window; }
    QTableWidget *tableView() const { return m_table; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    const QList<CustomCommand> &commands() const { return m_commands; }
    int colorPanelRow() const { return m_colorPanelRow; }
    QColorDialog *colorPanel();

    void addCommand();
    void removeCommand();
    void openManual();
    // The text fields and colour pop-ups of a row report here.
    void fieldEdited(int row, int column, const QString &text);
    void colorChanged(int row, int index);
    void colorPanelChanged(const QColor &color);
    // Rows dragged by their header to another place.
    void rowMoved(int from, int to);

private:
    CommandEditorWindowController();
    void buildContent();
    // How much wider and taller than its design the window and its columns are drawn, so
    // that their texts fit in the font in use.
    double designScale() const;
    void reloadTable();
    void fillRow(int row);
    int rowOf(const QWidget *cell, int column) const;
    QComboBox *makeColorPopUp(int row);
    void save();

    QList<CustomCommand> m_commands;
    EscapableWindow *m_window = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QColorDialog *m_colorPanel = nullptr;
    int m_colorPanelRow = -1;
    bool m_reloading = false;
};
