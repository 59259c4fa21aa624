#pragma once

#include "pane/filepanedelegate.h"
#include "pane/filepaneviewcontroller.h"

#include <QPointer>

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
