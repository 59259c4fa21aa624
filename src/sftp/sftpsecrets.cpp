/*
 * Hands each call straight to the platform keychain when its header is found at build time, and
 * otherwise answers every call with the same failure, so callers compile against one set of
 * functions either way.
 */
#include "sftp/sftpsecrets.h"

#if __has_include("platform/sftpkeychain.h")
#include "platform/sftpkeychain.h"
#define TX_HAS_KEYCHAIN 1
#endif

#include "model/l10n.h"

namespace SFTPSecrets {

#ifdef TX_HAS_KEYCHAIN
Status save(const QString &secret, const QString &account)
{
    return SFTPKeychain::save(secret, account);
}

Result<std::optional<QString>> load(const QString &account)
{
    return SFTPKeychain::load(account);
}

Status remove(const QString &account)
{
    return SFTPKeychain::remove(account);
}
#else
namespace {
QString unavailable()
{
    return L10n::tr(QStringLiteral("El almacén de secretos no está disponible."),
                    QStringLiteral("The secret store is not available."));
}
} // namespace

Status save(const QString &, const QString &)
{
    return Status::failure(unavailable());
}

// A failure, not an empty optional, so a store that is absent cannot pass for a lookup that
// succeeded.
Result<std::optional<QString>> load(const QString &)
{
    return Result<std::optional<QString>>::failure(unavailable());
}

Status remove(const QString &)
{
    return Status::failure(unavailable());
}
#endif

} // namespace SFTPSecrets
