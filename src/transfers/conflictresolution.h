#pragma once

#include <QString>

#include <functional>

// What to do when the destination already holds an item of the same name. An empty
// optional wherever one is taken means: ask the user.
enum class ConflictResolution { keepBoth = 0, replace = 1, skip = 2 };

// Asked before a preset replace of the item at targetPath: true when the item is still
// the one the caller saw, so it may go without a question; false sends it to the user.
// Runs on the transfer queue's thread.
using ReplaceGuard = std::function<bool(const QString &targetPath)>;
