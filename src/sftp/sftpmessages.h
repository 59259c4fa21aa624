#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// The texts of the SFTP browser and client, each in Spanish and English.
namespace SFTPMessages {

QString unreachable();
QString authRejectedPassword();
QString authRejectedKey();
QString keyUnreadable();
// Both name the presented key and the line of ~/.ssh/known_hosts to remove to recover.
QString hostKeyChanged(const QString &host, const QString &keyType, const QString &fingerprint,
                       int line);
QString hostKeyOtherType(const QString &host, const QString &keyType, const QString &fingerprint,
                         int line);
QString hostKeyRevoked(const QString &host, const QString &fingerprint, int line);
QString notRegularFile();
QString fileTooLarge(qint64 limit);
QString hostKeyNotTrusted();
QString hostKeyUnknownUnattended(const QString &host);
QString invalidHost(const QString &host);
QString unsafeRemoteName(const QByteArray &name);
QString folderNotRemoved();
QString stalled(std::chrono::milliseconds limit);
// Answers came, but slower than bytesPerSecond over the limit.
QString tooSlow(std::chrono::milliseconds limit, unsigned bytesPerSecond);
QString malformedAnswer();
// A download whose file ended before the size the server gave when it was opened.
QString endedEarly(qint64 at, qint64 size);
QString listingCut(qint64 entries);
QString notConnected();
QString cancelled();
// Uploads over an existing file.
QString writingInPlace();
QString remoteIncomplete();
QString maybeIncomplete();
QString commitStalled(std::chrono::milliseconds limit);
// The server puts an upload's new content in place; nothing stops that.
QString replacingOnServer();
// Said on a disconnect while a commit of the path is out.
QString replacementGoesOn(const QString &path);
// A local file that changed while it was uploaded.
QString sourceChanged();
QString remoteKept();
// What quitting waits for: commits as SFTPClient::commitsOut() gives them.
QString quitWaitsFor(const QStringList &commits);
// A status code of an SFTP answer (SSH_FX_*) as a short text.
QString statusText(int code);

} // namespace SFTPMessages
