/*
 * Turns a name clash into a resolution. resolve looks first at the remembered choice, which starts
 * as the preset, and calls ask when there is none; ask holds up the transfer thread until the
 * prompter replies, and yields skip when there is no prompter or the process is quitting. A ticked
 * answer is stored for later calls.
 */
#include "transfers/conflictarbiter.h"

#include "platform/alertanswer.h"

#include <atomic>

namespace {
// Set and read on the main thread.
std::atomic<bool> quitting{false};
} // namespace

void ConflictArbiter::setQuitting(bool q)
{
    quitting = q;
}

ConflictResolution ConflictArbiter::resolve(const QString &itemName, const QString &destinationName,
                                            const QString &targetPath)
{
    if (m_remembered && *m_remembered == ConflictResolution::replace && m_guard
        && !m_guard(targetPath)) {
        // The choice for changed items is kept apart, so a ticked skip here leaves m_remembered at
        // replace for the items the guard lets through.
        if (m_rememberedForChanged)
            return *m_rememberedForChanged;
        const Answer answer = ask(itemName, destinationName);
        if (answer.applyToAll)
            m_rememberedForChanged = answer.resolution;
        return answer.resolution;
    }
    if (m_remembered)
        return *m_remembered;
    const Answer answer = ask(itemName, destinationName);
    if (answer.applyToAll)
        m_remembered = answer.resolution;
    return answer.resolution;
}

ConflictArbiter::Answer ConflictArbiter::ask(const QString &itemName,
                                             const QString &destinationName)
{
    if (!m_prompter)
        return Answer();
    return AlertAnswer<Answer>::wait(
        [itemName, destinationName, prompter = m_prompter](AlertAnswer<Answer>::Reply reply) {
            if (quitting) {
                reply(Answer());
                return;
            }
            prompter(itemName, destinationName, std::move(reply));
        },
        Answer());
}
