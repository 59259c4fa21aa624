#pragma once

#include "transfers/conflictarbiter.h"

#include <QString>

#include <functional>

class QMessageBox;

// The window that asks the user about a name conflict: the transfer queue's prompter
// unless a test installs its own. Main thread.
namespace ConflictPrompt {

// Opens the three-button alert and returns at once; reply gets the answer when the
// alert closes (closing it any other way means skip).
QMessageBox *open(const QString &itemName, const QString &destinationName,
                  std::function<void(ConflictArbiter::Answer)> reply);

// Closes every prompt still open; each answers skip.
void closeAll();

inline constexpr const char *promptName = "tx.conflictPrompt";

} // namespace ConflictPrompt
