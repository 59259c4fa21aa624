#pragma once

#include "widgets/commandresponder.h"

#include <QObject>

class DualPaneViewController;
class QAction;
class QLineEdit;
class QMainWindow;
class QToolBar;
class WindowFrame;

// The main window: its dual-pane container and the toolbar (sidebars, single pane,
// preview, and the field that filters the active pane). Made once at launch and kept for
// the process; closing the window only hides it. Its frame is saved under
// "TalvorandixMainWindow". Main thread.
class MainWindowController : public QObject, public CommandResponder
{
    Q_OBJECT
public:
    static constexpr const char *frameAutosaveName = "TalvorandixMainWindow";
    static constexpr const char *toolbarIdentifier = "TalvorandixToolbar";
    // Toolbar item identifiers, in toolbar order (the flexible space lies before search).
    static constexpr const char *sidebarsItem = "sidebars";
    static constexpr const char *singlePaneItem = "singlePane";
    static constexpr const char *previewItem = "preview";
    static constexpr const char *searchItem = "search";

    MainWindowController();
    ~MainWindowController() override;

    QMainWindow *window() const { return m_window; }
    DualPaneViewController *dualPane() const { return m_dualPane; }
    QToolBar *toolbar() const { return m_toolbar; }
    QLineEdit *searchField() const { return m_searchField; }
    QAction *toolbarAction(const char *identifier) const;

    void showWindow();

    // Toolbar actions.
    void toggleSidebarsClicked();
    void toggleSinglePaneClicked();
    void togglePreviewClicked();
    void searchChanged(const QString &text);
    // Puts the keyboard into the search field.
    void performFind();

    // CommandResponder: "performFind:" and the three toolbar actions.
    bool performAction(const QString &action) override;
    std::optional<bool> validateAction(const QString &action, bool *checked) override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolbar();

    DualPaneViewController *m_dualPane;
    QMainWindow *m_window;
    QToolBar *m_toolbar = nullptr;
    QLineEdit *m_searchField = nullptr;
    WindowFrame *m_frame = nullptr;
    bool m_placed = false; // sized and centred, or given its saved frame
};
