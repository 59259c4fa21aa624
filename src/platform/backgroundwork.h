#pragma once

#include "platform/dispatch.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// What a worker polls to learn that its result is no longer wanted. Cheap to copy; safe
// to read from any thread.
class CancelToken
{
public:
    CancelToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }
    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    // For code below this layer that takes a plain flag.
    const std::atomic<bool> *flag() const { return m_flag.get(); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

// One kind of background job of a main-thread object: starts work on a pool and hands its
// result back to the main thread only while it is still the latest start and the owner
// lives. A new start, cancel() or the destructor make the running job stale and set its
// token, so a worker that polls it ends early; the process's end never waits on stale work.
// Lives on the main thread, as a member of its owner.
class BackgroundWork
{
public:
    explicit BackgroundWork(QObject *owner, QThreadPool *pool = nullptr)
        : m_owner(owner), m_pool(pool ? pool : QThreadPool::globalInstance())
    {
    }
    ~BackgroundWork() { cancel(); }
    BackgroundWork(const BackgroundWork &) = delete;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

    // Runs work(token) on the pool. While the job is current, its value goes to
    // deliver(value) on the main thread; a stale value goes to discard(value) there instead
    // (say, to free a large result off the main thread), or is simply dropped. A work that
    // returns nothing calls deliver() without arguments.
    template <class Work, class Deliver>
    void start(Work work, Deliver deliver)
    {
        start(std::move(work), std::move(deliver), [](auto &&...) {});
    }

    template <class Work, class Deliver, class Discard>
    void start(Work work, Deliver deliver, Discard discard)
    {
        const Ticket ticket = begin();
        m_pool->start([work = std::move(work), deliver = std::move(deliver),
                       discard = std::move(discard), ticket]() mutable {
            using Value = std::invoke_result_t<Work &, const CancelToken &>;
            if constexpr (std::is_void_v<Value>) {
                work(ticket.token);
                finishVoid(ticket, std::move(deliver));
            } else {
                finishValue(ticket, work(ticket.token), std::move(deliver), std::move(discard));
            }
        });
    }

    // Like start(), for a work that shows what it has as it goes: work(token, report) may
    // call report(value) any number of times, and each value reaches progress(value) on
    // the main thread, in the order reported and before the final delivery, while the
    // job is current.
    template <class Work, class Progress, class Deliver>
    void startReporting(Work work, Progress progress, Deliver deliver)
    {
        const Ticket ticket = begin();
        auto shared = std::make_shared<Progress>(std::move(progress));
        m_pool->start(
            [work = std::move(work), deliver = std::move(deliver), shared, ticket]() mutable {
                auto report = [&ticket, &shared](auto value) {
                    if (ticket.token.isCancelled())
                        return;
                    Dispatch::onMain(ticket.owner,
                                     [shared, ticket, value = std::move(value)]() mutable {
                                         if (ticket.isCurrent())
                                             (*shared)(std::move(value));
                                     });
                };
                using Value = std::invoke_result_t<Work &, const CancelToken &, decltype(report) &>;
                if constexpr (std::is_void_v<Value>) {
                    work(ticket.token, report);
                    finishVoid(ticket, std::move(deliver));
                } else {
                    finishValue(ticket, work(ticket.token, report), std::move(deliver),
                                [](auto &&...) {});
                }
            });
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
    struct Current
    {
        quint64 generation = 0;
        bool running = false;
    };
    // What a started job carries back to the main thread.
    struct Ticket
    {
        CancelToken token;
        quint64 generation;
        QPointer<QObject> owner;
        std::shared_ptr<Current> current;
        // Main thread only.
        bool isCurrent() const { return !token.isCancelled() && current->generation == generation; }
    };

    Ticket begin()
    {
        cancel();
        const CancelToken token;
        m_token = token;
        const quint64 generation = ++m_current->generation;
        m_current->running = true;
        return Ticket{token, generation, QPointer<QObject>(m_owner), m_current};
    }

    // Hands a finished job's value to the main thread (or, when stale, lets it go there).
    template <class Deliver>
    static void finishVoid(const Ticket &ticket, Deliver deliver)
    {
        if (ticket.token.isCancelled())
            return;
        Dispatch::onMain(ticket.owner, [deliver = std::move(deliver), ticket]() mutable {
            if (!ticket.isCurrent())
                return;
            ticket.current->running = false;
            deliver();
        });
    }

    template <class Value, class Deliver, class Discard>
    static void finishValue(const Ticket &ticket, Value value, Deliver deliver, Discard discard)
    {
        if (ticket.token.isCancelled())
            return; // let go of on this thread, not the main one
        Dispatch::onMain(ticket.owner, [deliver = std::move(deliver), discard = std::move(discard),
                                        ticket, value = std::move(value)]() mutable {
            if (!ticket.isCurrent()) {
                discard(std::move(value));
                return;
            }
            ticket.current->running = false;
            deliver(std::move(value));
        });
    }

    QObject *m_owner;
    QThreadPool *m_pool;
    std::shared_ptr<Current> m_current = std::make_shared<Current>();
    CancelToken m_token;
};
