#pragma once

#include "platform/dispatch.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A question that a worker puts to the user: the worker blocks while the main thread
// shows a window for it (open(), never a nested event loop) and answers when the user
// does. The worker always gets an answer: when the reply is dropped unanswered (the
// window died, the application quit before the question ran), it gets the fallback.
template <typename T>
class AlertAnswer
{
public:
    // Called once, on the main thread, by whatever closes the question.
    using Reply = std::function<void(T)>;

    // Runs ask(reply) on the main thread and waits for the answer. On the main thread
    // itself nothing may wait: ask runs at once and an answer it did not give at once
    // counts as the fallback.
    static T wait(std::function<void(Reply)> ask, T fallback)
    {
        auto state = std::make_shared<State>();
        Reply reply = [sender = std::make_shared<Sender>(state, fallback)](T value) {
            sender->deliver(std::move(value));
        };
        if (Dispatch::isMainThread()) {
            ask(std::move(reply));
            reply = nullptr;
            std::lock_guard lock(state->mutex);
            return state->value ? *state->value : fallback;
        }
        Dispatch::onMain(
            [ask = std::move(ask), reply = std::move(reply)]() mutable { ask(std::move(reply)); });
        std::unique_lock lock(state->mutex);
        state->answered.wait(lock, [&] { return state->value.has_value(); });
        return *state->value;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<T> value;
    };
    // The last copy of a reply to go answers with the fallback if nobody answered.
    struct Sender {
        Sender(std::shared_ptr<State> s, T f) : state(std::move(s)), fallback(std::move(f)) {}
        ~Sender() { deliver(fallback); }
        Sender(const Sender &) = delete;
        Sender &operator=(const Sender &) = delete;
        void deliver(T value)
        {
            std::lock_guard lock(state->mutex);
            if (state->value)
                return;
            state->value = std::move(value);
            state->answered.notify_all();
        }
        std::shared_ptr<State> state;
        T fallback;
    };
};
