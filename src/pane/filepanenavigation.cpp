// Navigation with history, tabs and tab drags of FilePaneViewController.
#include "pane/filepaneviewcontroller.h"

#include "model/directorymodel.h"
#include "pane/filepanedelegate.h"
#include "pane/panebrowserview.h"
#include "pane/panetableview.h"
#include "platform/pathcodec.h"

#include <QDir>

namespace {
// A URL's path with "." and ".." resolved, compared exactly: no Unicode normalisation
// (the file system keeps differently composed names apart), no case folding, no links.
QString standardizedPath(const QUrl &url)
{
    const QString path = url.isLocalFile() ? PathCodec::fromUrl(url) : url.path();
    return QDir::cleanPath(path);
}
} // namespace

void FilePaneViewController::navigate(const QUrl &url)
{
    const QUrl current = directoryURL();
    if (standardizedPath(url) == standardizedPath(current))
        return;
    const PaneTabPtr &tab = m_tabs[m_activeTabIndex];
    tab->backHistory.append(current);
    tab->forwardHistory.clear();
    showDirectory(url);
}

void FilePaneViewController::showDirectory(const QUrl &url)
{
    setDirectoryURL(url);
    m_tableView->scrollToTop();
    if (!activeModel()->items().isEmpty())
        selectListRow(0);
    if (m_viewMode == PaneViewMode::columns && !m_isBrowserNavigation)
        m_browserView->setRootURL(directoryURL());
}

void FilePaneViewController::goBack()
{
    const PaneTabPtr tab = m_tabs[m_activeTabIndex];
    if (tab->backHistory.isEmpty())
        return;
    const QUrl target = tab->backHistory.takeLast();
    tab->forwardHistory.append(directoryURL());
    showDirectory(target);
}

void FilePaneViewController::goForward()
{
    const PaneTabPtr tab = m_tabs[m_activeTabIndex];
    if (tab->forwardHistory.isEmpty())
        return;
    const QUrl target = tab->forwardHistory.takeLast();
    tab->backHistory.append(directoryURL());
    showDirectory(target);
}

void FilePaneViewController::selectTab(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    activeModel()->setOnChange({});
    m_activeTabIndex = index;
    connectActiveTab();
}

void FilePaneViewController::newTab()
{
    auto tab = std::make_shared<PaneTab>();
    tab->model()->load(directoryURL());
    m_tabs.insert(m_activeTabIndex + 1, tab);
    selectTab(m_activeTabIndex + 1);
    focusCurrentView();
}

void FilePaneViewController::closeTab()
{
    if (m_tabs.size() > 1) {
        closeTab(m_activeTabIndex);
        return;
    }
    // The last tab stays; closing it means closing the window, as its close button would.
    if (isVisible() && window() != this)
        window()->close();
}

void FilePaneViewController::closeTab(int index)
{
    if (m_tabs.size() < 2 || index < 0 || index >= m_tabs.size())
        return;
    // The tab's model stops watching and is deleted with the tab.
    m_tabs.takeAt(index)->model()->setOnChange({});
    if (index < m_activeTabIndex)
        --m_activeTabIndex;
    else
        m_activeTabIndex = std::min(m_activeTabIndex, int(m_tabs.size()) - 1);
    connectActiveTab();
}

void FilePaneViewController::nextTab()
{
    selectTab((m_activeTabIndex + 1) % int(m_tabs.size()));
}

void FilePaneViewController::previousTab()
{
    const int count = int(m_tabs.size());
    selectTab((m_activeTabIndex - 1 + count) % count);
}

PaneTabPtr FilePaneViewController::detachTab(int index)
{
    if (m_tabs.size() < 2 || index < 0 || index >= m_tabs.size())
        return {};
    PaneTabPtr tab = m_tabs.takeAt(index);
    tab->model()->setOnChange({});
    if (index < m_activeTabIndex)
        --m_activeTabIndex;
    else
        m_activeTabIndex = std::min(m_activeTabIndex, int(m_tabs.size()) - 1);
    connectActiveTab();
    return tab;
}

void FilePaneViewController::tabBarDidSelectTab(TabBarView *, int index)
{
    selectTab(index);
    // The view shown takes the keys; a hidden view cannot.
    focusCurrentView();
}

void FilePaneViewController::tabBarDidReceiveDraggedTab(TabBarView *, const QString &payload)
{
    const std::optional<TabBarView::ParsedPayload> parsed = TabBarView::parsePayload(payload);
    if (!parsed)
        return;
    const qint64 index = parsed->index;
    if (parsed->paneID == m_paneID) {
        // Within the pane: the tab moves to the end; the active tab stays active.
        if (index < 0 || index >= m_tabs.size() || m_tabs.size() < 2)
            return;
        const PaneTabPtr active = m_tabs[m_activeTabIndex];
        m_tabs.append(m_tabs.takeAt(int(index)));
        m_activeTabIndex = std::max(0, int(m_tabs.indexOf(active)));
        refreshTabBar();
        return;
    }
    if (!m_delegate)
        return;
    FilePaneViewController *other = m_delegate->otherPane(this);
    // Only the partner pane of the same container may hand over a tab.
    if (!other || other == this || parsed->paneID != other->paneID())
        return;
    if (index < 0 || index > std::numeric_limits<int>::max())
        return;
    PaneTabPtr tab = other->detachTab(int(index));
    if (!tab)
        return;
    m_tabs.append(tab);
    selectTab(int(m_tabs.size()) - 1);
    focusCurrentView();
}
