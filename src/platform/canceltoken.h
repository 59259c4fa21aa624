#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

// What a worker polls to learn that its result is no longer wanted. Cheap to copy; safe
// to read and cancel from any thread.
class CancelToken
{
    struct State {
        std::atomic<bool> flag{false};
        std::mutex mutex; // guards interrupts, and is held while they run
        std::list<std::function<void()>> interrupts;
    };

public:
    // Keeps an interrupt registered with interruptWith() while it lives; once it is gone
    // the interrupt neither runs nor is running.
    class Interruption
    {
    public:
        Interruption() = default;
        Interruption(Interruption &&other) noexcept
            : m_state(std::move(other.m_state)), m_entry(other.m_entry)
        {
        }
        Interruption &operator=(Interruption &&) = delete;
        Interruption(const Interruption &) = delete;
        Interruption &operator=(const Interruption &) = delete;
        ~Interruption()
        {
            if (!m_state)
                return;
            std::lock_guard lock(m_state->mutex);
            m_state->interrupts.erase(m_entry);
        }

    private:
        friend class CancelToken;
        Interruption(std::shared_ptr<State> state, std::list<std::function<void()>>::iterator entry)
            : m_state(std::move(state)), m_entry(entry)
        {
        }
        std::shared_ptr<State> m_state;
        std::list<std::function<void()>>::iterator m_entry;
    };

    CancelToken() : m_state(std::make_shared<State>()) {}
    bool isCancelled() const { return m_state->flag.load(std::memory_order_relaxed); }
    // Sets the flag, then runs the interrupts registered, on the calling thread.
    void cancel() const
    {
        m_state->flag.store(true, std::memory_order_relaxed);
        std::lock_guard lock(m_state->mutex);
        for (const std::function<void()> &interrupt : m_state->interrupts)
            interrupt();
    }
    // For code below this layer that takes a plain flag.
    const std::atomic<bool> *flag() const { return &m_state->flag; }

    // For a blocking call that only a call from another thread can cut short (a request
    // with a cancellable of its own): interrupt runs when the token is cancelled, on the
    // cancelling thread, or here at once when it already is. It must be quick and must
    // not touch the token.
    [[nodiscard]] Interruption interruptWith(std::function<void()> interrupt) const
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->flag.load(std::memory_order_relaxed)) {
            interrupt();
            return {};
        }
        m_state->interrupts.push_front(std::move(interrupt));
        return {m_state, m_state->interrupts.begin()};
    }

private:
    std::shared_ptr<State> m_state;
};
