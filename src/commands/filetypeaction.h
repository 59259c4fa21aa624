#pragma once

#include <QString>
#include <QUuid>

// One per-extension open action: the script "/bin/zsh" runs instead of the default
// application when a file with that extension is opened. A plain value.
struct FileTypeAction {
    QUuid id;
    QString ext; // without the leading dot, in the letter case the user typed
    QString script;
};
