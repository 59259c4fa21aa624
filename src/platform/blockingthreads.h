#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

// A pool of threads for jobs whose calls may block without end (file systems, the
// network), on the rule of ProcessEnd: its threads are never joined, at most maxThreads
// of them run at once (later jobs wait their turn, first in first out), and one idle for
// idleLife ends (with 0, threads stay for the life of the process). Destroying the pool drops the
// jobs that have not started and waits for none. Any thread.
class BlockingThreads
{
public:
    enum class AtEnd {
        waited, // the end of the process waits for a job under way, until its deadline
        left, // a job under way is left as the end begins (reads whose reader gave up)
    };

    BlockingThreads(const char *name, int maxThreads, AtEnd atEnd = AtEnd::waited,
                    std::chrono::milliseconds idleLife = std::chrono::seconds(30));
    ~BlockingThreads();
    BlockingThreads(const BlockingThreads &) = delete;
    BlockingThreads &operator=(const BlockingThreads &) = delete;

    // Queues job; 0, or the error that kept the first thread from being made (job is then
    // dropped). With a thread already there, a failed new one only makes the job wait.
    int start(std::function<void()> job);

    // Blocks until no job is queued or under way, at most timeout; whether that came.
    bool waitForIdle(std::chrono::milliseconds timeout);

    // Takes the jobs that have not started, leaving the one under way, if any, to finish
    // on its own; a serial queue moves them to a fresh pool when it gives up on that one.
    std::deque<std::function<void()>> takeQueued();

    // The pool of short background jobs (Dispatch::global, BackgroundWork).
    static BlockingThreads &shared();
    // The pool that frees large tables away from the main thread. The end of the process
    // waits for none of it: the process ending frees the memory anyway.
    static BlockingThreads &freeing();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
