#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ChildProcess;

// The user commands and file-type actions whose scripts are running, for the indicator
// that shows and stops them, and the short message of a run that ended without an alert.
// Runners add an entry when the script has started and finish it when it has ended; the
// scripts still running when the application quits are ended with it. Main thread.
class RunningCommands : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        quint64 id;
        QString name; // as the user knows it (the button's title)
        std::shared_ptr<ChildProcess> process;
    };

    static RunningCommands &shared();

    // A number for a run that is about to start; any thread.
    static quint64 nextId();

    void add(quint64 id, const QString &name, std::shared_ptr<ChildProcess> process);
    // Removes the entry and, when message is not empty, tells the user in passing.
    void finish(quint64 id, const QString &message);

    // Ends the run's script with its children; its runner then finishes it.
    void stop(quint64 id);
    void stopAll();

    const QList<Entry> &entries() const { return m_entries; }

Q_SIGNALS:
    void changed();
    void message(const QString &text);

private:
    RunningCommands();

    QList<Entry> m_entries;
};
