#pragma once

#include "platform/backgroundwork.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class MountInteraction;
class ServerMounter;
class QWidget;

// Connect to Server: asks for a share's address, mounts it on a worker thread and opens
// its folder in the active pane of the moment the mount finished. Owned by the
// application delegate; main thread.
class ConnectToServer : public QObject
{
    Q_OBJECT
public:
    using OpenFolder = std::function<void(const QUrl &folder)>;

    ConnectToServer(ServerMounter &mounter, MountInteraction *interaction, OpenFolder open,
                    QObject *parent = nullptr);

    // The typed address as a URL: blanks and tabs trimmed; nothing when it does not parse
    // or names no scheme.
    static std::optional<QUrl> parseAddress(const QString &typed);
    // The address handed to the virtual file system: "https" is WebDAV over TLS.
    static QUrl mountURL(const QUrl &address);
    // An address as shown to the user: never with its password.
    static QString shown(const QUrl &address);

    // The modal prompt; nothing when the user cancelled.
    static std::optional<QString> prompt(QWidget *parent);

    // Prompt, then mount.
    void run(QWidget *parent);
    // Mounts address in the background; the result is handled on the main thread.
    void start(const QUrl &address);

Q_SIGNALS:
    // After the result of a mount was handled (tests wait on it).
    void finished();

private:
    void handleResult(const QUrl &address, bool ok, bool cancelled, const QString &localPath,
                      const QString &error);

    ServerMounter &m_mounter;
    MountInteraction *m_interaction;
    OpenFolder m_open;
    // A mount cannot be called back: a later one never supersedes it, each result counts.
    BackgroundWork m_mounts{this};
};
