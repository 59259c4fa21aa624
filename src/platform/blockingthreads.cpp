#include "platform/blockingthreads.h"

#include "platform/processend.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

struct BlockingThreads::State {
    QByteArray name;
    int maxThreads = 1;
    AtEnd atEnd = AtEnd::waited;
    std::chrono::milliseconds idleLife{0};

    std::mutex mutex;
    std::condition_variable work; // a job came, or the pool closed
    std::condition_variable idle; // a job ended
    std::deque<std::function<void()>> jobs;
    int threads = 0;
    int starting = 0; // threads made that have not come to their first job yet
    int waiting = 0; // threads waiting for a job
    int running = 0; // jobs under way
    bool closed = false;

    static void serve(const std::shared_ptr<State> &self)
    {
        State &s = *self;
        std::unique_lock lock(s.mutex);
        --s.starting;
        for (;;) {
            ++s.waiting;
            const auto ready = [&s] { return !s.jobs.empty() || s.closed; };
            if (s.idleLife.count() > 0)
                s.work.wait_for(lock, s.idleLife, ready);
            else
                s.work.wait(lock, ready);
            --s.waiting;
            if (s.jobs.empty()) {
                --s.threads;
                return;
            }
            std::function<void()> job = std::move(s.jobs.front());
            s.jobs.pop_front();
            ++s.running;
            lock.unlock();
            {
                std::optional<ProcessEnd::Held> held;
                if (s.atEnd == AtEnd::waited)
                    held.emplace();
                job();
                job = nullptr; // what it holds goes here, on this thread
            }
            lock.lock();
            --s.running;
            s.idle.notify_all();
        }
    }
};

BlockingThreads::BlockingThreads(const char *name, int maxThreads, AtEnd atEnd,
                                 std::chrono::milliseconds idleLife)
    : m_state(std::make_shared<State>())
{
    m_state->name = name;
    m_state->maxThreads = std::max(1, maxThreads);
    m_state->atEnd = atEnd;
    m_state->idleLife = idleLife;
}

BlockingThreads::~BlockingThreads()
{
    std::deque<std::function<void()>> dropped;
    const std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    dropped.swap(m_state->jobs);
    m_state->work.notify_all();
}

int BlockingThreads::start(std::function<void()> job)
{
    State &s = *m_state;
    std::unique_lock lock(s.mutex);
    s.jobs.push_back(std::move(job));
    const qsizetype unserved = qsizetype(s.jobs.size()) - s.waiting - s.starting;
    if (unserved <= 0 || s.threads >= s.maxThreads) {
        s.work.notify_one();
        return 0;
    }
    // Counted before it runs, so that the next job does not make another.
    ++s.threads;
    ++s.starting;
    const int error = ProcessEnd::startThread(s.name.constData(),
                                              [self = m_state] { State::serve(self); });
    if (error == 0) {
        s.work.notify_one();
        return 0;
    }
    --s.threads;
    --s.starting;
    if (s.threads > 0)
        return 0; // a thread there takes it in turn
    const std::function<void()> dropped = std::move(s.jobs.back());
    s.jobs.pop_back();
    lock.unlock();
    return error;
}

bool BlockingThreads::waitForIdle(std::chrono::milliseconds timeout)
{
    State &s = *m_state;
    std::unique_lock lock(s.mutex);
    return s.idle.wait_for(lock, timeout, [&s] { return s.jobs.empty() && s.running == 0; });
}

std::deque<std::function<void()>> BlockingThreads::takeQueued()
{
    const std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->jobs, {});
}

BlockingThreads &BlockingThreads::shared()
{
    // Jobs here may wait on a medium: a few stuck ones must leave room for the rest.
    static BlockingThreads *pool =
        new BlockingThreads("tx-work", std::max(16, 2 * int(std::thread::hardware_concurrency())));
    return *pool;
}

BlockingThreads &BlockingThreads::freeing()
{
    // One thread: the tables come one at a time, as the panes change folders.
    static BlockingThreads *pool = new BlockingThreads("tx-free", 1, AtEnd::left);
    return *pool;
}
