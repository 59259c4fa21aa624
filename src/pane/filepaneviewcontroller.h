#pragma once

#include "model/fileitem.h"
#include "pane/panekeyhandler.h"
#include "pane/panetab.h"
#include "pane/selectioncarry.h"
#include "pane/tabbarview.h"
#include "platform/backgroundwork.h"
#include "widgets/commandresponder.h"

#include <QList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class DirectoryModel;
class FilePaneDelegate;
class PaneBrowserView;
class PaneCollectionView;
class PaneItemModel;
class PaneTableView;
class PathBar;
class QButtonGroup;
class QLabel;
class QMenu;
class QStackedLayout;
class QToolButton;

// One file pane: tabs (each with its own folder listing and history), a path bar, and the
// folder as a list, icons or columns. Owned by its container; lives on the main thread.
// Nothing of it is saved between launches.
class FilePaneViewController : public QWidget,
                               public CommandResponder,
                               public PaneKeyHandler,
                               public TabBarViewDelegate
{
    Q_OBJECT
public:
    enum class PaneViewMode { list, icons, columns };

    // What a refresh of the shown listing touches, in this order.
    enum class RefreshStep { views, status, pathBar, tabBar, columns, preview };
    Q_ENUM(RefreshStep)

    explicit FilePaneViewController(QWidget *parent = nullptr);
    ~FilePaneViewController() override;

    void setDelegate(FilePaneDelegate *delegate) { m_delegate = delegate; }
    FilePaneDelegate *delegate() const { return m_delegate; }

    // The identity of this pane in tab drags (a UUID string).
    QString paneID() const { return m_paneID; }

    // The active tab's folder, else the home folder. While the recent files are shown it
    // still names the folder shown before.
    QUrl directoryURL() const;
    // Opens a folder in the active tab without touching the history.
    void setDirectoryURL(const QUrl &url);
    // Shows a folder and records the one left in the back history; the folder already
    // shown (paths compared exactly) does nothing.
    void navigate(const QUrl &url);
    void goBack();
    void goForward();

    // The selected items of the current view, in listing order (list and icons) or in
    // the column view's order.
    QList<FileItem> selectedItems() const;
    // The number of selected items, and the one at this place of selectedItems(), without
    // a copy of the others: what follows every change of a selection of a million rows.
    qsizetype selectedCount() const;
    std::optional<FileItem> selectedItem(qsizetype index) const;

    // Filters the active tab only; each tab keeps its own filter text.
    void setFilterText(const QString &text);
    // Replaces the active tab's listing with the recently used files, once read.
    void showRecents();

    // The active-pane marker on the path bar.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    PaneViewMode viewMode() const { return m_viewMode; }
    void setViewMode(PaneViewMode mode);
    // The view of the current mode, to give it keyboard focus.
    QWidget *currentView() const;

    // Tabs: never empty.
    const QList<PaneTabPtr> &tabs() const { return m_tabs; }
    int activeTabIndex() const { return m_activeTabIndex; }
    DirectoryModel *activeModel() const;
    void selectTab(int index);
    void newTab() override;
    // Closes the active tab, or asks the window to close when it is the only one.
    void closeTab();
    void closeTab(int index) override;
    void nextTab();
    void previousTab();
    // Gives a tab away to the partner pane; nothing when it is the last one or the index
    // is out of range.
    PaneTabPtr detachTab(int index);

    // Opening and going.
    void openSelection() override;
    void goUp() override;
    void goHome();
    void revealInFinder();
    void openTerminalHere();
    // A new "Abrir con" menu for the first selected item, owned by the caller.
    QMenu *openWithSubmenu(QWidget *parent = nullptr);
    // Opens the selection with the application of the given identifier.
    void openWithApplication(const QString &applicationID);
    // One information window for each of the first five selected items.
    void getInfo();
    static constexpr int maxInfoWindows = 5;

    // PaneKeyHandler
    void paneDidRequestSwitchPane() override;
    void rename() override;
    void internalView() override;
    void transferSelectionToOtherPane(FileOperations::Kind kind) override;
    void togglePreviewPanel() override;
    void paneViewDidTakeFocus() override;

    // TabBarViewDelegate
    void tabBarDidSelectTab(TabBarView *tabBar, int index) override;
    void tabBarDidReceiveDraggedTab(TabBarView *tabBar, const QString &payload) override;

    // CommandResponder
    bool performAction(const QString &action) override;
    std::optional<bool> validateAction(const QString &action, bool *checked) override;

    // The parts of the pane, for the container and for tests.
    PaneTableView *tableView() const { return m_tableView; }
    PaneCollectionView *collectionView() const { return m_collectionView; }
    PaneBrowserView *browserView() const { return m_browserView; }
    TabBarView *tabBar() const { return m_tabBar; }
    PathBar *pathBar() const { return m_pathBar; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QString statusText() const;

    // The status line for a count of items, of selected items, and the free bytes when
    // known, in the interface language.
    static QString statusText(qsizetype items, qsizetype selected,
                              std::optional<qint64> availableBytes);

    // Folder sizes that arrive repaint the list's size column at most once in this
    // interval, the last of them at its end.
    static constexpr int sizeRedrawInterval = 100; // ms

Q_SIGNALS:
    void refreshStep(FilePaneViewController::RefreshStep step);
    void selectionChanged();

private:
    void buildViews();
    void connectActiveTab();
    void refresh();
    // Reads the tab's folder again; a recent-files list is replaced by the folder.
    static void reloadFolder(DirectoryModel *model);
    static void reapplyOrReload(DirectoryModel *model);
    void reloadViews();
    void listingWillReload();
    void labelsDidArrive(qsizetype first, qsizetype last);
    void folderSizesArrived();
    SelectionCarry::Rows shownSelection() const;
    void restoreSelection(const SelectionCarry::Rows &rows);
    void refreshTabBar();
    void updateNavButtons();
    void updateStatus();
    void applySortDescriptors();
    void sortIndicatorChanged(int column, Qt::SortOrder order);
    void selectionDidChange();
    void showDirectory(const QUrl &url);
    void selectListRow(int row);
    void focusCurrentView();

    FilePaneDelegate *m_delegate = nullptr;
    QList<PaneTabPtr> m_tabs;
    int m_activeTabIndex = 0;
    QString m_paneID;
    PaneViewMode m_viewMode = PaneViewMode::list;
    bool m_active = false;
    bool m_isBrowserNavigation = false;
    BackgroundWork m_recents{this}; // a newer request supersedes an older one
    // What the rows shown until the last refresh belong to, to carry the selection over.
    QUrl m_shownFolder;
    bool m_shownNamesUnique = true;
    // While the active listing is read again, rows let go, with its selection handed to
    // the model as marks: how many rows each view had selected.
    struct Carried {
        qsizetype list = 0;
        qsizetype icons = 0;
    };
    std::optional<Carried> m_carried;
    // Drawn when the interval since the last repaint for folder sizes ends.
    QTimer m_sizeRedraw;
    bool m_sizesPending = false;

    TabBarView *m_tabBar = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_forwardButton = nullptr;
    PathBar *m_pathBar = nullptr;
    QButtonGroup *m_viewModeButtons = nullptr;
    QStackedLayout *m_viewStack = nullptr;
    PaneItemModel *m_itemModel = nullptr;
    PaneTableView *m_tableView = nullptr;
    PaneCollectionView *m_collectionView = nullptr;
    PaneBrowserView *m_browserView = nullptr;
    QLabel *m_statusLabel = nullptr;
};
