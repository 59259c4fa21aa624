#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

class SFTPClient;

// Downloads one remote file into a local folder: written under a hidden temporary name
// created exclusively in that folder, then moved to the first free name without ever
// replacing an item; on failure or cancel the temporary file is removed. Worker thread.
// The result is the local path (PathCodec form) the file got.
namespace LocalDownload {

Result<QString> fetch(SFTPClient &client, const QByteArray &remotePath, const QByteArray &name,
                      const QString &folder, const std::atomic_bool &cancel);

// Moves the file tempName of the folder to the first free name for wantedName (PathCodec
// form), never replacing; the name it got.
Result<QString> placeWithoutReplacing(int folderFd, const QByteArray &tempName,
                                      const QString &folder, const QString &wantedName);

} // namespace LocalDownload
