#include "sftp/sshworker.h"

#include "platform/processend.h"

#include <algorithm>
#include <list>
#include <utility>

namespace {

// Every worker whose thread may still run.
struct Workers {
    std::mutex mutex;
    std::condition_variable ended; // a worker's thread returned
    std::list<std::shared_ptr<SSHWorker::Shared>> all;
    bool ending = false;
};

Workers &workers()
{
    static Workers *w = new Workers; // outlives every thread that tells it it ended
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
                break;
            }
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        const ProcessEnd::Held held;
        job();
        job = nullptr;
    }
    Workers &w = workers();
    const std::lock_guard lock(w.mutex);
    w.ended.notify_all();
}

} // namespace

SSHWorker::SSHWorker() : m_shared(std::make_shared<Shared>())
{
    Workers &w = workers();
    const std::lock_guard lock(w.mutex);
    // Workers whose thread has returned leave the list, so that it stays short.
    w.all.remove_if([](const std::shared_ptr<Shared> &s) {
        const std::lock_guard ended(s->mutex);
        return s->ended;
    });
    if (w.ending) { // the process is ending: jobs are dropped
        m_shared->finishing = m_shared->ended = true;
        return;
    }
    m_startError = ProcessEnd::startThread("tx-ssh", [shared = m_shared] { runJobs(shared); });
    if (m_startError) {
        m_shared->finishing = m_shared->ended = true;
        return;
    }
    w.all.push_back(m_shared);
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

void SSHWorker::endAll()
{
    Workers &w = workers();
    std::unique_lock lock(w.mutex);
    w.ending = true;
    for (const std::shared_ptr<Shared> &s : w.all) {
        {
            const std::lock_guard one(s->mutex);
            s->finishing = true;
        }
        s->wake.notify_one();
    }
    ProcessEnd::waitUntilDeadline(w.ended, lock, [&w] {
        return std::all_of(w.all.cbegin(), w.all.cend(), [](const std::shared_ptr<Shared> &s) {
            const std::lock_guard one(s->mutex);
            return s->ended;
        });
    });
}
