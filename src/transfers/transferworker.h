#pragma once

#include "transfers/conflictarbiter.h"
#include "transfers/conflictresolution.h"
#include "transfers/transfercontrol.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The file work of one transfer task, on the transfer queue's thread. Keeps no state
// between tasks.
namespace TransferWorker {

// Receives the bytes done so far in the task and the name of the current item.
using Reporter = std::function<void(qint64 bytes, const QString &name)>;

// Bytes of the sources and everything inside them, links not followed; unreadable
// items count 0. Stops early (with a partial sum) once control is cancelled.
qint64 totalSize(const QList<QUrl> &sources, const TransferControl &control);

// Copies or moves each source into destination, in order, and returns one error line
// per failed item («name»: description); empty when everything succeeded. A cancel
// stops after the current item, whose partial result is removed. The guard, when given,
// vets each replacement the preset would make without asking. The prompter asks the user
// about the conflicts the preset leaves open; without one they are skipped.
QStringList execute(const QList<QUrl> &sources, const QUrl &destination, bool move,
                    TransferControl &control, std::optional<ConflictResolution> conflictPreset,
                    const Reporter &report, const ReplaceGuard &replaceGuard = {},
                    const ConflictArbiter::Prompter &prompter = {});

// Prefix of the hidden name under which a replacement is prepared next to the item
// it replaces.
inline constexpr const char *replacePrefix = ".tx-replace-";

// Removes from folder the hidden temporaries of ours (replacePrefix or the copy engine's
// partial prefix, then a UUID) whose inode changed status at least minimumAge seconds
// before a file made there now, by the clock of the file system that holds the folder:
// left by a run that was killed. A run under way keeps its hidden folder's change time
// fresh, so a day leaves it alone whichever process or machine sweeps. Each is first taken
// from its name, so that a run that was only held cannot put what is left of it in place.
// Transfers call it once per destination folder and process with a day.
void sweepStaleTemporaries(const QString &folder, qint64 minimumAge = 24 * 60 * 60);

// The error line of an item that would be copied into itself.
QString intoItselfLine(const QString &name);

} // namespace TransferWorker
