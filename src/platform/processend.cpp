/*
 * Gives blocking work one shared deadline at the end of the process. begin() sets it once,
 * deadline() and timeLeft() report it, and finish() sleeps until the count kept by Held objects
 * reaches zero or the deadline passes. startThread() counts nothing itself, so a thread delays
 * finish() only while a Held lives.
 */
#include "platform/processend.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include <pthread.h>
#include <unistd.h>

namespace ProcessEnd {

namespace {

// Kept for the life of the process: a thread left at the end still reaches it.
struct State {
    std::mutex mutex;
    std::condition_variable released;
    int held = 0;
    std::atomic<bool> begun{false};
    Clock::time_point deadline;
};

State &state()
{
    static State *s = new State;
    return *s;
}

void *runThread(void *argument)
{
    const std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()> *>(argument));
    (*fn)();
    return nullptr;
}

} // namespace

void begin()
{
    State &s = state();
    if (s.begun.load())
        return;
    const std::lock_guard lock(s.mutex);
    // Two callers can both pass the unlocked check; the second must not move the deadline later.
    if (s.begun.load())
        return;
    s.deadline = Clock::now() + limit;
    s.begun.store(true);
}

bool hasBegun()
{
    if (state().begun.load())
        return true;
    // The application object's destructor has begun: no owner called begin() first.
    if (QCoreApplication::closingDown()) {
        begin();
        return true;
    }
    return false;
}

Clock::time_point deadline()
{
    // Asked before locking, because hasBegun() may call begin(), which takes this same
    // non-recursive mutex.
    if (!hasBegun())
        return Clock::now() + limit;
    const std::lock_guard lock(state().mutex);
    return state().deadline;
}

std::chrono::milliseconds timeLeft()
{
    const auto left = deadline() - Clock::now();
    // Rounded up so that 0.4 ms left gives 1 ms, not 0; a deadline already past gives 0.
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(left));
}

int startThread(const char *name, std::function<void()> fn)
{
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes))
        return error;
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto *argument = new std::function<void()>(std::move(fn));
    pthread_t thread;
    const int error = ::pthread_create(&thread, &attributes, runThread, argument);
    ::pthread_attr_destroy(&attributes);
    if (error) {
        // No thread exists to take ownership; after a successful create, runThread() frees it.
        delete argument;
        return error;
    }
    if (name)
        ::pthread_setname_np(thread, name);
    return 0;
}

Held::Held()
{
    const std::lock_guard lock(state().mutex);
    ++state().held;
}

Held::~Held()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    if (--s.held == 0)
        s.released.notify_all();
}

void finish(int status)
{
    // Keeps an earlier deadline: if the end began 300 ms ago, about 700 ms remain.
    begin();
    State &s = state();
    std::unique_lock lock(s.mutex);
    if (s.released.wait_until(lock, s.deadline, [&s] { return s.held == 0; }))
        return;
    lock.unlock();
    std::fprintf(stderr, "talvorandix: ended with work held by a medium that does not answer\n");
    // _exit() skips stdio's own flushing as well as static destructors.
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace ProcessEnd
