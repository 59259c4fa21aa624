#pragma once

#include "transfers/conflictresolution.h"

#include <QString>

class QMessageBox;

#include <functional>
#include <optional>

// Answers the name conflicts of one task: the preset, else the answer the user gave with
// "Apply to all conflicts" ticked, else the user, asked on the main thread while the
// transfer thread waits. One per task; used on the transfer queue's thread only.
class ConflictArbiter
{
public:
    struct Answer {
        ConflictResolution resolution = ConflictResolution::skip;
        bool applyToAll = false;
    };
    // Asks the user on the main thread (item name, destination folder name).
    using Prompter = std::function<Answer(const QString &itemName, const QString &destinationName)>;

    explicit ConflictArbiter(std::optional<ConflictResolution> preset, ReplaceGuard guard = {})
        : m_remembered(preset), m_guard(std::move(guard))
    {
    }

    // targetPath is the existing item the clash is about.
    ConflictResolution resolve(const QString &itemName, const QString &destinationName,
                               const QString &targetPath = {});

    // Opens the three-button alert and returns at once; reply gets the answer when the
    // alert closes (closing it any other way means skip). Main thread.
    static QMessageBox *askUser(const QString &itemName, const QString &destinationName,
                                std::function<void(Answer)> reply);
    static constexpr const char *promptName = "tx.conflictPrompt";
    // Replaces the alert (tests script their answers); an empty function restores it.
    static void setPrompter(Prompter prompter);
    // While the process quits nobody is asked: every open conflict is skipped, and the
    // prompts still open close. Main thread.
    static void setQuitting(bool quitting);

private:
    Answer ask(const QString &itemName, const QString &destinationName);

    std::optional<ConflictResolution> m_remembered;
    ReplaceGuard m_guard;
    // "Apply to all" given for items the guard turned away; the preset stays for the rest.
    std::optional<ConflictResolution> m_rememberedForChanged;
};
