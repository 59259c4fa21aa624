#pragma once

#include "platform/result.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The questions a server mount asks while it runs (credentials, certificates). Called on
// the mounting worker thread; each call blocks that worker until the user answered.
class MountInteraction
{
public:
    struct PasswordRequest {
        QString message, defaultUser, defaultDomain;
        bool needUser = false, needDomain = false, needPassword = false;
        bool anonymousAllowed = false;
    };
    struct PasswordReply {
        QString user, domain, password;
        bool anonymous = false;
    };

    virtual ~MountInteraction() = default;
    // Nothing when the user cancelled.
    virtual std::optional<PasswordReply> askPassword(const PasswordRequest &request) = 0;
    // The index of the chosen answer, -1 when the user cancelled.
    virtual int askQuestion(const QString &message, const QStringList &choices) = 0;
};

// Mounts the network share a URL names (smb, davs, nfs, sftp, ...) with the system's
// virtual file system.
class ServerMounter
{
public:
    struct Mounted {
        bool cancelled = false; // the user dismissed a question; nothing was mounted
        QString localPath; // the mount's folder; empty when it has no local path
    };

    virtual ~ServerMounter() = default;
    // Blocks until the mount succeeded or failed: call it on a worker thread. A share that
    // is mounted already counts as mounted. Credentials in url answer the first password
    // question; interaction answers the rest (may be null: questions are then cancelled).
    virtual Result<Mounted> mount(const QUrl &url, MountInteraction *interaction) = 0;

    // The system's mounter, unless a test installed another.
    static ServerMounter &shared();
    static void setSharedForTesting(ServerMounter *mounter);
};
