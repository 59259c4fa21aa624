#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <memory>

// A script started in a session and process group of its own, with standard input from
// /dev/null, no descriptor of ours but its two output pipes (and a descriptor 3 when the
// launch names one), default signal handling and
// nothing blocked, so that this program quitting sends it no signal. Stopping it ends the
// whole group, children included. One thread starts and waits for it; stop() may come from
// any thread.
class ChildProcess
{
public:
    struct Launch {
        QByteArray program; // absolute path
        QList<QByteArray> arguments; // argv, argv[0] included
        QList<QByteArray> environment; // "NAME=value"
        QByteArray workingFolder; // bytes of the folder's path
        // When set, an open descriptor of the caller's the child gets as its descriptor 3
        // (a pipe the caller feeds); the caller still closes its own copy.
        int descriptor3 = -1;
    };

    struct End {
        int exitCode = 0; // meaningful when signal is 0
        int signal = 0; // the signal that ended the process, 0 when it exited
        bool stopped = false; // stop() was asked for before it ended
        bool abandoned = false; // the wait was given up; the process runs on
    };

    // Receives a stream's bytes in order as they arrive, on the waiting thread.
    using Sink = std::function<void(const char *data, qsizetype size)>;

    // Time a stopped group gets to end on SIGTERM before SIGKILL ends what is left.
    static constexpr int stopGraceMs = 2000;

    // The error text is the system's description of why the program could not start.
    static Result<std::shared_ptr<ChildProcess>> start(const Launch &launch);

    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Blocks until the program itself has exited, handing its output to the sinks as it
    // comes; nothing is kept here. Once it has exited, what is already in the pipes is
    // delivered and the wait ends, even when a child left in the background keeps them
    // open: such a stream goes on to a small reader of its own session that drops what
    // arrives until the child closes it, so the child writes on unharmed. Call it once.
    // When abandon turns true the wait ends early without touching the process: a small
    // reader of its own session takes over both pipes and drops what arrives, so the
    // script runs on to its end, writing as it likes, after this program has gone.
    End wait(const Sink &output, const Sink &error, const std::atomic<bool> *abandon = nullptr);

    // Ends the process group: SIGTERM now, SIGKILL after stopGraceMs to whatever is left.
    // Returns at once; any thread.
    void stop();

    bool stopRequested() const { return m_stopRequested; }
    qint64 processId() const { return m_pid; }

private:
    ChildProcess() = default;
    void killGroup(int signal);

    int m_pid = -1;
    int m_pidFd = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::atomic<bool> m_stopRequested{false};
};
