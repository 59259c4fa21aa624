#pragma once

#include <QString>

// The texts of the SFTP browser and client, each in Spanish and English.
namespace SFTPMessages {

QString unreachable();
QString authRejectedPassword();
QString authRejectedKey();
QString keyUnreadable();
QString hostKeyChanged(const QString &host);
QString hostKeyOtherType(const QString &host);
QString hostKeyNotTrusted();
QString hostKeyUnknownUnattended(const QString &host);
QString invalidHost(const QString &host);
QString unsafeRemoteName(const QString &name);
QString notConnected();
QString cancelled();
// A status code of an SFTP answer (SSH_FX_*) as a short text.
QString statusText(int code);

} // namespace SFTPMessages
