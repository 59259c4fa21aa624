#pragma once

#include "sftp/sftpclient.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// What one SFTP browser window asks of its surroundings: the folder downloads go to, the
// user's answers to its questions, and starting a program. Each window has its own; the
// defaults show real dialogs over the window and download into the user's Downloads
// folder. The application and tests override what they need.
class SFTPBrowserHost
{
public:
    virtual ~SFTPBrowserHost();

    virtual QString downloadFolder();
    virtual bool askTrust(QWidget *window, const QString &host, qint64 port,
                          const HostKeyCheck &check);
    virtual std::optional<QString> askText(QWidget *window, const QString &message,
                                           const QString &text, const QString &okTitle);
    virtual bool confirmDelete(QWidget *window, const QString &message, const QString &informative);
    virtual QStringList chooseUploadFiles(QWidget *window);
    virtual QString chooseKeyFile(QWidget *window);
    // Starts a detached program; false when it cannot start.
    virtual bool launch(const QString &program, const QStringList &arguments);
};
