#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The thread of one SSH connection: runs posted jobs one after another, in order.
// finish() lets the thread end once the queued jobs have run; the owner does not wait
// for it, so the main thread never blocks on the network, not even when a connection is
// dropped. The process waits for every such thread once, as it ends (joinAll()).
class SSHWorker
{
public:
    SSHWorker();
    ~SSHWorker(); // same as finish()
    SSHWorker(const SSHWorker &) = delete;
    SSHWorker &operator=(const SSHWorker &) = delete;

    // After joinAll() a job is dropped unrun.
    void post(std::function<void()> job);
    void finish();

    // Main thread, as the process ends: lets every worker end once its queued jobs have
    // run, and waits until every worker thread has ended. Connections must have been cut
    // first (SSHWatchdog::abortAll), so that no job waits on the network.
    static void joinAll();

    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool finishing = false;
        bool ended = false; // the thread has returned
    };

private:
    std::shared_ptr<Shared> m_shared;
};
