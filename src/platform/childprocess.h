#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <memory>

// A script started in a session and process group of its own, with standard input from
// /dev/null, no descriptor of ours but its two output pipes, default signal handling and
// nothing blocked. Stopping it ends the whole group, children included; the groups still
// running when the application quits are ended too. One thread starts and waits for it;
// stop() may come from any thread.
class ChildProcess
{
public:
    struct Launch
    {
        QByteArray program; // absolute path
        QList<QByteArray> arguments; // argv, argv[0] included
        QList<QByteArray> environment; // "NAME=value"
        QByteArray workingFolder; // bytes of the folder's path
    };

    struct End
    {
        int exitCode = 0; // meaningful when signal is 0
        int signal = 0; // the signal that ended the process, 0 when it exited
        bool stopped = false; // stop() was asked for before it ended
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
    // open. Call it once.
    End wait(const Sink &output, const Sink &error);

    // Ends the process group: SIGTERM now, SIGKILL after stopGraceMs to whatever is left.
    // Returns at once; any thread.
    void stop();

    bool stopRequested() const { return m_stopRequested; }
    qint64 processId() const { return m_pid; }

    // Stops every group whose program is still running, waits up to graceMs for them and
    // kills what is left. Called as the application quits; any thread but a waiting one.
    static void stopAll(int graceMs = stopGraceMs);

private:
    ChildProcess() = default;
    void killGroup(int signal);

    int m_pid = -1;
    int m_pidFd = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::atomic<bool> m_stopRequested{false};
};
