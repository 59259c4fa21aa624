#pragma once

#include "platform/result.h"

#include <QString>

// Moves items to the desktop trash (the freedesktop trash of the item's file system).
// Safe to call from worker threads.
class Trash
{
public:
    virtual ~Trash() = default;

    // The installed trash: the desktop's unless a test installed another.
    static Trash &shared();
    // Installs another trash (tests); nullptr goes back to the desktop's. Not owned.
    static void setShared(Trash *trash);

    // On failure, the description of what went wrong (without the item's name).
    virtual Status moveToTrash(const QString &path) = 0;
};
