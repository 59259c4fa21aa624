#pragma once

#include "commands/filetypeaction.h"

#include <QList>
#include <QObject>

class EscapableWindow;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The editor of the per-extension open actions: a two-column table (extension, command)
// whose every committed edit, addition and removal is written to the store at once. One
// for the process, made on first use; closing only hides it. Main thread.
class FileTypeActionsWindowController : public QObject
{
    Q_OBJECT
public:
    static FileTypeActionsWindowController &shared();

    // Reloads the list from the store, then shows the window in front.
    void showWindow();
    void cancelOperation();

    EscapableWindow *window() const { return m_window; }
    QTableWidget *tableView() const { return m_tableView; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *removeButton() const { return m_removeButton; }
    const QList<FileTypeAction> &actions() const { return m_actions; }

    void addAction();
    void removeAction();

private:
    FileTypeActionsWindowController();
    void buildContent();
    void reloadTable();
    void fieldEdited(QTableWidgetItem *item);
    void save();

    QList<FileTypeAction> m_actions;
    EscapableWindow *m_window;
    QTableWidget *m_tableView;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    bool m_reloading = false;
};
