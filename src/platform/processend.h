#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The one rule for threads whose calls may block without end: a share that stopped
// answering, a hung mount, a server that holds a connection. Every such thread is made
// here and never joined. When the end of the process begins, each owner tells its work to
// stop; from then on every wait for that work ends at one deadline, `limit` after the
// end began, whoever waits and however many wait. A thread still held then is left where
// it is: it hands nothing over any more, and the process ends around it (finish()).
namespace ProcessEnd {

// How long the end of the process waits, in all, for the work it told to stop.
inline constexpr std::chrono::milliseconds limit{1000};

using Clock = std::chrono::steady_clock;

// The end begins here (the windowed application calls it as its event loop ends), or as
// the application object is destroyed, whichever comes first. Idempotent; any thread.
void begin();
bool hasBegun();
// When every wait at the end gives up: `limit` after the end began; before the end has
// begun, `limit` from now.
Clock::time_point deadline();
// What is left of the time until deadline(), never less than 0.
std::chrono::milliseconds timeLeft();

// Starts fn on a new detached thread named `name` (at most 15 bytes show); 0, or the
// error that kept the thread from being made (fn is then dropped on the calling thread).
// Never throws, never aborts.
int startThread(const char *name, std::function<void()> fn);

// What the end waits for: while one lives on a thread of the rule, finish() waits (until
// the deadline) before the process ends. Owners whose work needs no ending (a read that
// nobody wants any more) do not hold one.
class Held
{
public:
    Held();
    ~Held();
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

// Waits on `wake` (with `lock` held) until `done` or the end's deadline; what done()
// says last.
template <class Done>
bool waitUntilDeadline(std::condition_variable &wake, std::unique_lock<std::mutex> &lock, Done done)
{
    return wake.wait_until(lock, deadline(), done);
}

// Main thread, once the application object is gone: waits until nothing is held or the
// deadline has passed. When something is still held then, the process ends at once with
// `status` (standard streams flushed): a thread that comes back from its call later must
// not meet the static objects being torn down. Otherwise it returns, and the process
// ends as usual.
void finish(int status);

} // namespace ProcessEnd
