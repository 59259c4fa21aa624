#pragma once

#include "platform/result.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// An application that can open files, as the desktop's application registry knows it.
struct ApplicationInfo {
    QString id; // the registry's identifier ("org.gnome.gedit.desktop")
    QString name; // shown to the user
    QString iconName; // a theme icon name or an absolute path; may be empty
};

// Opening files and folders with the desktop's applications, revealing items in the
// desktop's file manager and starting a terminal. Main thread; every call returns at once
// (applications start in the background).
namespace Workspace {

// The application that opens the item by default, if the desktop names one.
std::optional<ApplicationInfo> defaultApplication(const QString &path);
// Every application that says it can open the item, in the registry's order.
QList<ApplicationInfo> applications(const QString &path);
// Opens the items with the application of that identifier, one launch for all of them.
Status openWithApplication(const QString &applicationID, const QList<QUrl> &urls);
// Opens an item with its default application (a folder in the desktop's file manager).
Status open(const QUrl &url);
// Asks the desktop's file manager to show the items selected; when none answers, opens
// fallbackFolder instead.
void revealItems(const QList<QUrl> &urls, const QUrl &fallbackFolder);
// Starts the desktop's terminal emulator with the folder as working directory.
Status openTerminal(const QString &folder);

} // namespace Workspace
