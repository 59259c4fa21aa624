#pragma once

#include "platform/result.h"

#include <QString>

#include <optional>

// The browser's passwords in the program's secret store, by account (user@host).
namespace SFTPSecrets {

Status save(const QString &secret, const QString &account);
Result<std::optional<QString>> load(const QString &account);
Status remove(const QString &account);

} // namespace SFTPSecrets
