#include "sftp/sshworker.h"

#include <list>
#include <thread>
#include <utility>

namespace {

struct WorkerThread {
    std::thread thread;
    std::shared_ptr<SSHWorker::Shared> shared;
};

// Every worker thread not yet joined.
struct WorkerThreads {
    std::mutex mutex;
    std::list<WorkerThread> all;
    bool joined = false;
};

WorkerThreads &workerThreads()
{
    static WorkerThreads *w = new WorkerThreads; // outlives every thread it holds
    return *w;
}

void runJobs(const std::shared_ptr<SSHWorker::Shared> &shared)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->finishing || !shared->jobs.empty(); });
            if (shared->jobs.empty()) {
                shared->ended = true;
                return;
            }
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        job();
    }
}

} // namespace

SSHWorker::SSHWorker() : m_shared(std::make_shared<Shared>())
{
    WorkerThreads &w = workerThreads();
    std::list<WorkerThread> done;
    const std::lock_guard lock(w.mutex);
    // Threads that have returned are joined here, so that the list stays short.
    for (auto it = w.all.begin(); it != w.all.end();) {
        const std::lock_guard ended(it->shared->mutex);
        if (it->shared->ended)
            done.splice(done.end(), w.all, it++);
        else
            ++it;
    }
    for (WorkerThread &t : done)
        t.thread.join();
    if (w.joined) { // the process is ending: jobs are dropped
        m_shared->finishing = m_shared->ended = true;
        return;
    }
    w.all.push_back({std::thread([shared = m_shared] { runJobs(shared); }), m_shared});
}

SSHWorker::~SSHWorker()
{
    finish();
}

void SSHWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->ended)
            return; // the job, and what it holds, goes here, on the caller's thread
        m_shared->jobs.push_back(std::move(job));
    }
    m_shared->wake.notify_one();
}

void SSHWorker::finish()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->finishing = true;
    }
    m_shared->wake.notify_one();
}

void SSHWorker::joinAll()
{
    WorkerThreads &w = workerThreads();
    std::list<WorkerThread> all;
    {
        const std::lock_guard lock(w.mutex);
        w.joined = true;
        all.swap(w.all);
    }
    for (WorkerThread &t : all) {
        {
            const std::lock_guard lock(t.shared->mutex);
            t.shared->finishing = true;
        }
        t.shared->wake.notify_one();
    }
    for (WorkerThread &t : all)
        t.thread.join();
}
