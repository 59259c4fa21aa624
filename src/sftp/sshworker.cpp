#include "sftp/sshworker.h"

#include <thread>

SSHWorker::SSHWorker() : m_shared(std::make_shared<Shared>())
{
    std::thread([shared = m_shared] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->finishing || !shared->jobs.empty(); });
                if (shared->jobs.empty())
                    return;
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            job();
        }
    }).detach();
}

SSHWorker::~SSHWorker()
{
    finish();
}

void SSHWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_shared->mutex);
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
