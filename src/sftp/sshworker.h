#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The thread of one SSH connection: runs posted jobs one after another, in order.
// finish() lets the thread end once the queued jobs have run; nobody waits for it, so
// the main thread never blocks on the network, not even when a connection is dropped.
class SSHWorker
{
public:
    SSHWorker();
    ~SSHWorker(); // same as finish()
    SSHWorker(const SSHWorker &) = delete;
    SSHWorker &operator=(const SSHWorker &) = delete;

    void post(std::function<void()> job);
    void finish();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool finishing = false;
    };
    std::shared_ptr<Shared> m_shared;
};
