#pragma once

#include "app/sidebardelegate.h"
#include "pane/filepanedelegate.h"
#include "widgets/commandresponder.h"

#include <QStringList>
#include <QWidget>

class DividerSplitter;
class FilePaneViewController;
class PreviewWidget;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class SidebarViewController;

// The two-pane container of the main window and of the visor: two file panes, a sidebar
// beside each, the preview column at the right edge and the command-bar slot along the
// bottom. Delegate of its panes and sidebars. Main thread.
class DualPaneViewController : public QWidget,
                               public FilePaneDelegate,
                               public SidebarDelegate,
                               public CommandResponder
{
    Q_OBJECT
public:
    static constexpr int minimumPaneWidth = 220;
    static constexpr int sidebarWidth = 180;
    static constexpr int sidebarMinimumWidth = 140;
    static constexpr int sidebarMaximumWidth = 300;
    static constexpr int previewWidth = 320;

    explicit DualPaneViewController(QWidget *parent = nullptr);
    ~DualPaneViewController() override;

    // Read once when the view is built (first show); the visor clears both beforehand.
    void setSidebarStartsVisible(bool visible) { m_sidebarStartsVisible = visible; }
    void setShowsCommandBar(bool shows) { m_showsCommandBar = shows; }
    bool showsCommandBar() const { return m_showsCommandBar; }
    // Builds the view tree and opens the start folders; called on first show at the latest.
    void loadView();
    bool isViewLoaded() const { return m_viewLoaded; }

    FilePaneViewController *leftPane() const { return m_leftPane; }
    FilePaneViewController *rightPane() const { return m_rightPane; }
    FilePaneViewController *activePane() const { return m_activePane; }
    SidebarViewController *leftSidebar() const { return m_leftSidebar; }
    SidebarViewController *rightSidebar() const { return m_rightSidebar; }
    PreviewWidget *previewView() const { return m_previewView; }
    QLabel *previewPlaceholder() const { return m_previewPlaceholder; }
    QWidget *previewColumn() const { return m_previewOverlay; }
    QWidget *outerSplitView() const;
    QWidget *innerSplitView() const;
    // Widgets currently arranged in each split (the layout's arranged subviews).
    int outerArrangedCount() const;
    int innerArrangedCount() const;
    bool isArranged(const QWidget *view) const;

    bool isSidebarVisible() const { return m_isSidebarVisible; }
    void setSidebarVisible(bool visible) { m_isSidebarVisible = visible; }
    bool isPreviewVisible() const { return m_isPreviewVisible; }
    bool isSinglePane() const { return m_isSinglePane; }
    bool singlePaneLeft() const { return m_singlePaneLeft; }

    void toggleSidebar();
    void toggleSinglePane();
    void togglePreview();
    void rebuildLayout();

    // Where the command bar of the commands subsystem goes; ignored when this container
    // shows no command bar.
    void setCommandBar(QWidget *bar);
    QWidget *commandBar() const { return m_commandBar; }

    // Gives the keyboard to the active pane's current view.
    void focusActivePane();

    // The one rule of the dividers: where a proposed divider position ends up.
    int constrainDivider(const DividerSplitter *split, int index, int proposed) const;

    // FilePaneDelegate
    void paneDidBecomeActive(FilePaneViewController *pane) override;
    void paneSelectionDidChange(FilePaneViewController *pane) override;
    FilePaneViewController *otherPane(FilePaneViewController *pane) override;

    // SidebarDelegate
    void sidebarDidSelect(SidebarViewController *sidebar, const QUrl &url) override;
    void sidebarDidSelectAirDrop(SidebarViewController *sidebar) override;
    void sidebarDidSelectRecents(SidebarViewController *sidebar) override;

    // CommandResponder: "toggleSidebar:", "toggleSinglePane:", "togglePreview:"; every
    // other action goes on to the active pane.
    bool performAction(const QString &action) override;
    std::optional<bool> validateAction(const QString &action, bool *checked) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool forwardToActivePane(const QString &action);
    // The local folders the mounted volumes are mounted at.
    static QStringList mountPoints();
    FilePaneViewController *pairedPane(SidebarViewController *sidebar) const;
    void updatePreview();
    void positionSidebarDividers();
    void centerInnerDivider();
    void park(QWidget *view);
    void installCommandBar();

    FilePaneViewController *m_leftPane;
    FilePaneViewController *m_rightPane;
    FilePaneViewController *m_activePane;
    SidebarViewController *m_leftSidebar;
    SidebarViewController *m_rightSidebar;
    DividerSplitter *m_splitView = nullptr; // inner: the panes
    DividerSplitter *m_outerSplit = nullptr; // outer: sidebars and the inner split
    QWidget *m_parking = nullptr; // hidden holder of views out of the layout
    QStringList m_mountPoints; // as last heard from the volume source
    QWidget *m_previewOverlay = nullptr;
    PreviewWidget *m_previewView = nullptr;
    QLabel *m_previewPlaceholder = nullptr;
    QWidget *m_commandBarSlot = nullptr;
    QVBoxLayout *m_commandBarLayout = nullptr;
    QWidget *m_commandBar = nullptr;
    bool m_viewLoaded = false;
    bool m_didCenterDivider = false;
    bool m_sidebarStartsVisible = true;
    bool m_isSidebarVisible = false;
    bool m_isPreviewVisible = false;
    bool m_isSinglePane = false;
    bool m_singlePaneLeft = true;
    bool m_showsCommandBar = true;
};
