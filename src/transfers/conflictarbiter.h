#pragma once

#include "transfers/conflictresolution.h"

#include <QString>

#include <functional>
#include <optional>

// Answers the name conflicts of one task: the preset, else the answer the user gave with
// "Apply to all conflicts" ticked, else the user, asked through the task's prompter on
// the main thread while the transfer thread waits. One per task; used on the transfer
// queue's thread only.
class ConflictArbiter
{
public:
    struct Answer {
        ConflictResolution resolution = ConflictResolution::skip;
        bool applyToAll = false;
    };
    // Puts the question (item name, destination folder name) to the user on the main
    // thread and returns at once; reply takes the answer once. A reply dropped unanswered
    // means skip.
    using Prompter = std::function<void(const QString &itemName, const QString &destinationName,
                                        std::function<void(Answer)> reply)>;

    // Without a prompter, every conflict the preset does not settle is skipped.
    explicit ConflictArbiter(std::optional<ConflictResolution> preset, ReplaceGuard guard = {},
                             Prompter prompter = {})
        : m_remembered(preset), m_guard(std::move(guard)), m_prompter(std::move(prompter))
    {
    }

    // targetPath is the existing item the clash is about.
    ConflictResolution resolve(const QString &itemName, const QString &destinationName,
                               const QString &targetPath = {});

    // While the process quits nobody is asked: every conflict still to be asked is
    // skipped. Main thread.
    static void setQuitting(bool quitting);

private:
    Answer ask(const QString &itemName, const QString &destinationName);

    std::optional<ConflictResolution> m_remembered;
    ReplaceGuard m_guard;
    Prompter m_prompter;
    // "Apply to all" given for items the guard turned away; the preset stays for the rest.
    std::optional<ConflictResolution> m_rememberedForChanged;
};
