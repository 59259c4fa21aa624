#pragma once

#include "pane/filepanedelegate.h"
#include "pane/filepaneviewcontroller.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

// A two-pane container as the panes see it: names the partner pane and records which
// pane became active.
class FakeContainer : public FilePaneDelegate
{
public:
    FilePaneViewController *left = nullptr;
    FilePaneViewController *right = nullptr;
    FilePaneViewController *active = nullptr;
    int selectionChanges = 0;

    void attach(FilePaneViewController *l, FilePaneViewController *r)
    {
        left = l;
        right = r;
        l->setDelegate(this);
        r->setDelegate(this);
    }
    void paneDidBecomeActive(FilePaneViewController *pane) override
    {
        active = pane;
        left->setActive(pane == left);
        right->setActive(pane == right);
    }
    void paneSelectionDidChange(FilePaneViewController *) override { ++selectionChanges; }
    FilePaneViewController *otherPane(FilePaneViewController *pane) override
    {
        return pane == left ? right : left;
    }
};

// Opens one tab per folder in pane, the first in the pane's current tab, and makes the
// tab at index active; url names a folder by its name.
inline void openTabs(FilePaneViewController &pane, const QStringList &folders, int active,
                     const std::function<QUrl(const QString &)> &url)
{
    pane.setDirectoryURL(url(folders.first()));
    for (int i = 1; i < folders.size(); ++i) {
        pane.newTab();
        pane.setDirectoryURL(url(folders[i]));
    }
    pane.selectTab(active);
}
