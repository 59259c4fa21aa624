#pragma once

#include "sftp/sftpclient.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// What one SFTP browser window asks of its surroundings: the folder downloads go to, the
// user's answers to its questions, and starting a program. Each window has its own; the
// defaults show real dialogs over the window and download into the user's Downloads
// folder. The application and tests override what they need.
//
// A question returns at once and delivers its answer later, exactly once, on the main
// thread: the dialogs open without an event loop of their own. A dialog closed in any way
// other than its accepting button answers "no" (false, nothing, an empty list).
class SFTPBrowserHost
{
public:
    template <typename T>
    using Answer = std::function<void(T)>;

    virtual ~SFTPBrowserHost();

    virtual QString downloadFolder();
    virtual void askTrust(QWidget *window, const QString &host, qint64 port,
                          const HostKeyCheck &check, Answer<bool> answer);
    virtual void askText(QWidget *window, const QString &message, const QString &text,
                         const QString &okTitle, Answer<std::optional<QString>> answer);
    virtual void confirmDelete(QWidget *window, const QString &message, const QString &informative,
                               Answer<bool> answer);
    virtual void chooseUploadFiles(QWidget *window, Answer<QStringList> answer);
    virtual void chooseKeyFile(QWidget *window, Answer<QString> answer);
    // Starts a detached program; false when it cannot start.
    virtual bool launch(const QString &program, const QStringList &arguments);
};
