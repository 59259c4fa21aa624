#pragma once

#include "platform/canceltoken.h"
#include "platform/dispatch.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// One kind of background job of a main-thread object: starts work on a pool (or another
// runner, such as a connection's own thread) and hands its result back to the main thread
// only while it is still current and the owner lives. A new start, cancel() or the
// destructor make the running job stale and set its token, so a worker that polls it ends
// early; the process's end never waits on stale work. Lives on the main thread, as a
// member of its owner.
class BackgroundWork
{
public:
    // Hands a job's work to the thread that runs it; called on the main thread.
    using Runner = std::function<void(std::function<void()>)>;

    explicit BackgroundWork(QObject *owner, QThreadPool *pool = nullptr)
        : BackgroundWork(owner, [pool = pool ? pool : QThreadPool::globalInstance()](
                                    std::function<void()> fn) { pool->start(std::move(fn)); })
    {
    }
    BackgroundWork(QObject *owner, Runner runner) : m_owner(owner), m_run(std::move(runner)) {}
    ~BackgroundWork() { cancel(); }
    BackgroundWork(const BackgroundWork &) = delete;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

    // Runs work(token) on the pool. While the job is current, its value goes to
    // deliver(value) on the main thread; a stale value goes to discard(value) there instead
    // (say, to free a large result off the main thread), or is simply dropped; discard
    // runs also when the owner has died, so it must not reach the owner. A work that
    // returns nothing calls deliver() without arguments. Work, deliver and discard must be
    // copyable.
    template <class Work, class Deliver>
    void start(Work work, Deliver deliver)
    {
        start(std::move(work), std::move(deliver), [](auto &&...) {});
    }

    template <class Work, class Deliver, class Discard>
    void start(Work work, Deliver deliver, Discard discard)
    {
        launch(begin(), true, std::move(work), std::move(deliver), std::move(discard));
    }

    // Runs work(token) beside the jobs already under way, for work whose every result
    // counts (an operation the user asked for): a later run() does not supersede it; a
    // start(), cancel() and the destructor make it stale, so such jobs keep an instance of
    // their own. It does not count as running.
    template <class Work, class Deliver>
    void run(Work work, Deliver deliver)
    {
        launch({m_token, m_current->generation, QPointer<QObject>(m_owner), m_current}, false,
               std::move(work), std::move(deliver), [](auto &&...) {});
    }

    // Runs work(token, post) on the pool for a job that hands over results as it goes:
    // each post(fn) runs fn on the main thread while the job is current, in order. The job
    // counts as running until cancelled or superseded.
    template <class Work>
    void startPosting(Work work)
    {
        const Job job = begin();
        const auto post = [owner = job.owner, token = job.token, generation = job.generation,
                           current = job.current](std::function<void()> fn) {
            if (token.isCancelled())
                return;
            Dispatch::onMain([fn = std::move(fn), token, generation, current, owner] {
                if (owner && !token.isCancelled() && current->generation == generation)
                    fn();
            });
        };
        m_run([work = std::move(work), token = job.token, post]() mutable { work(token, post); });
    }

    // Makes the running job stale, if any; its result will not be delivered.
    void cancel()
    {
        ++m_current->generation;
        m_current->running = false;
        m_token.cancel();
    }

    // True from start() until its result was delivered or the job was cancelled.
    bool isRunning() const { return m_current->running; }

    // A value that changes with every start() and cancel().
    quint64 generation() const { return m_current->generation; }

private:
    struct Current {
        quint64 generation = 0;
        bool running = false;
    };
    struct Job {
        CancelToken token;
        quint64 generation;
        QPointer<QObject> owner;
        std::shared_ptr<Current> current;
    };

    template <class Work, class Deliver, class Discard>
    void launch(const Job &job, bool settles, Work work, Deliver deliver, Discard discard)
    {
        m_run([work = std::move(work), deliver = std::move(deliver), discard = std::move(discard),
               token = job.token, generation = job.generation, owner = job.owner,
               current = job.current, settles]() mutable {
            using Value = std::invoke_result_t<Work &, const CancelToken &>;
            if constexpr (std::is_void_v<Value>) {
                work(token);
                if (token.isCancelled())
                    return;
                Dispatch::onMain([deliver = std::move(deliver), token, generation, current, owner,
                                  settles]() mutable {
                    if (!owner || token.isCancelled() || current->generation != generation)
                        return;
                    if (settles)
                        current->running = false;
                    deliver();
                });
            } else {
                Value value = work(token);
                if (token.isCancelled())
                    return; // let go of on this thread, not the main one
                Dispatch::onMain([deliver = std::move(deliver), discard = std::move(discard), token,
                                  generation, current, owner, settles,
                                  value = std::move(value)]() mutable {
                    if (!owner || token.isCancelled() || current->generation != generation) {
                        discard(std::move(value)); // must not reach the owner
                        return;
                    }
                    if (settles)
                        current->running = false;
                    deliver(std::move(value));
                });
            }
        });
    }

    // Supersedes the running job and makes what a new one carries to its worker.
    Job begin()
    {
        cancel();
        m_token = CancelToken();
        m_current->running = true;
        return {m_token, ++m_current->generation, QPointer<QObject>(m_owner), m_current};
    }
    QObject *m_owner;
    Runner m_run;
    std::shared_ptr<Current> m_current = std::make_shared<Current>();
    CancelToken m_token;
};
