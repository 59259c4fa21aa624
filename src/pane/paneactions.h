#pragma once

#include "pane/panetransfers.h"
#include "pane/selectbypattern.h"
#include "platform/backgroundwork.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class FilePaneViewController;
class InlineRename;
class PaneContextMenu;
class PaneDragDrop;

// The file actions of one pane (create, trash, delete, clipboard, rename, labels, drag
// and drop, preview panel, context menu) and their names on the command chain. A child
// of its pane, made once when the pane is built; main thread.
class PaneActions : public QObject
{
    Q_OBJECT
public:
    // Makes the pane's actions and wires its views (context menu, drag and drop).
    static PaneActions *install(FilePaneViewController *pane);
    static PaneActions *of(const FilePaneViewController *pane);

    // Runs an action named as on the command chain ("newFolder:"); false when it is not
    // one of these.
    bool perform(const QString &action);
    // Nothing when the action is not one of these; otherwise enabled (always true), with
    // *checked set for the flat-view and hidden-items switches.
    std::optional<bool> validate(const QString &action, bool *checked) const;

    // The row of the active listing that holds url (paths compared), or -1.
    static int rowOf(const FilePaneViewController *pane, const QUrl &url);
    // Selects one row of the list view alone and scrolls it into view, whatever the view
    // mode.
    static void selectListRow(FilePaneViewController *pane, int row);

    FilePaneViewController *pane() const { return m_pane; }
    InlineRename *inlineRename() const { return m_rename; }
    PaneContextMenu *contextMenu() const { return m_contextMenu; }
    PaneDragDrop *dragDrop() const { return m_dragDrop; }

    // Where this pane's copies and moves go.
    PaneTransfers &transfers() { return m_transfers; }
    // What asks for the pattern of "selectByPattern:" (tests); empty: the dialog.
    void setPatternPrompt(SelectByPattern::Prompt prompt) { m_patternPrompt = std::move(prompt); }
    const SelectByPattern::Prompt &patternPrompt() const { return m_patternPrompt; }
    // The pane's zip jobs: each one's result counts, none supersedes another.
    BackgroundWork &compressions() { return m_compressions; }

private:
    explicit PaneActions(FilePaneViewController *pane);

    FilePaneViewController *m_pane;
    InlineRename *m_rename = nullptr;
    PaneContextMenu *m_contextMenu = nullptr;
    PaneDragDrop *m_dragDrop = nullptr;
    PaneTransfers m_transfers;
    SelectByPattern::Prompt m_patternPrompt;
    BackgroundWork m_compressions{this};
};
