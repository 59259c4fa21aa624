#pragma once

#include "platform/result.h"

#include <QString>

#include <optional>

// The program's only store of secrets: items of the desktop's secret store (Secret
// Service: gnome-keyring, KWallet) with the attributes service = "Talvorandix SFTP" and
// account = the account name. Nothing is cached; each call goes to the store and may
// block while the store asks the user to unlock it. Main thread.
namespace SFTPKeychain {

inline constexpr char service[] = "Talvorandix SFTP";

// Replaces the account's secret in one step; an empty secret removes it. Error text when
// the Secret Service is unavailable, locked or refuses.
Status save(const QString &secret, const QString &account);
// ok + nullopt: no item (or not valid UTF-8); ok + value: the secret exactly as stored;
// failure: the store is unavailable or locked (text for the user), never "no key".
Result<std::optional<QString>> load(const QString &account);
Status remove(const QString &account);

} // namespace SFTPKeychain
