#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The thread of one SSH connection: runs posted jobs one after another, in order.
// finish() lets the thread end once the queued jobs have run. Nobody joins it (the rule of
// ProcessEnd): the main thread never blocks on the network, not even when a connection is
// dropped, and the end of the process waits for a job under way only until its deadline.
class SSHWorker
{
public:
    SSHWorker();
    ~SSHWorker(); // same as finish()
    SSHWorker(const SSHWorker &) = delete;
    SSHWorker &operator=(const SSHWorker &) = delete;

    // 0, or the error that kept the thread from being made: every job is then dropped.
    int startError() const { return m_startError; }

    // After endAll() a job is dropped unrun.
    void post(std::function<void()> job);
    void finish();

    // Main thread, as the process ends: lets every worker end once its queued jobs have
    // run, and waits for them until the deadline of ProcessEnd. Connections must have been
    // cut first (SSHWatchdog::abortAll), so that a job still under way then is held by
    // something else: a local file on a medium that stopped answering.
    static void endAll();

    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool finishing = false;
        bool ended = false; // the thread has returned, or was never made
    };

private:
    std::shared_ptr<Shared> m_shared;
    int m_startError = 0;
};
