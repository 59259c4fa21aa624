#pragma once

#include "platform/result.h"

#include <QString>

#include <optional>

class QWidget;

// What the settings window reaches of the application above it: the hot key's state, the
// bookmark import, the command editor, and the folder dialog. Each window has its own.
// The defaults show the real folder dialog and leave the rows of the application's
// features disabled (a window without an application has none); the application and
// tests override what they need.
class PreferencesHost
{
public:
    virtual ~PreferencesHost();

    // The answer of the last hot key registration.
    virtual Status hotKeyStatus();
    // Whether the bookmark import is there; syncFavorites is only called when it is.
    virtual bool canSyncFavorites();
    // The number of bookmarks added, or nothing when they could not be read.
    virtual std::optional<int> syncFavorites();
    // Whether the command editor can be opened now; openCommandEditor only when it can.
    virtual bool canOpenCommandEditor();
    virtual void openCommandEditor();
    // The folder the user chose, starting at start; empty for a cancel.
    virtual QString chooseFolder(QWidget *parent, const QString &start);
};
