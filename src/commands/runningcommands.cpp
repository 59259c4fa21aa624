/*
 * Keeps the list of running scripts and emits a signal when it changes. A runner takes a number
 * from nextId, adds its entry, and passes the same number to finish at the end; stopping a process
 * leaves its entry in place until then.
 */
#include "commands/runningcommands.h"

#include "platform/childprocess.h"

#include <QCoreApplication>

#include <atomic>

RunningCommands &RunningCommands::shared()
{
    // Never deleted, so it stays usable during static destruction at exit.
    static RunningCommands *instance = new RunningCommands;
    return *instance;
}

RunningCommands::RunningCommands()
{
    // A script that never ends must not outlive the program that started it.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [] { ChildProcess::stopAll(); });
}

quint64 RunningCommands::nextId()
{
    // The first number is 1, and the atomic keeps numbers distinct across threads.
    static std::atomic<quint64> last{0};
    return ++last;
}

void RunningCommands::add(quint64 id, const QString &name, std::shared_ptr<ChildProcess> process)
{
    m_entries.append({id, name, std::move(process)});
    Q_EMIT changed();
}

void RunningCommands::finish(quint64 id, const QString &text)
{
    // An id no longer listed skips changed, but its text is still sent.
    const qsizetype removed = m_entries.removeIf([id](const Entry &e) { return e.id == id; });
    if (removed)
        Q_EMIT changed();
    if (!text.isEmpty())
        Q_EMIT message(text);
}

void RunningCommands::stop(quint64 id)
{
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.id == id)
            e.process->stop();
    }
}

void RunningCommands::stopAll()
{
    for (const Entry &e : std::as_const(m_entries))
        e.process->stop();
}
