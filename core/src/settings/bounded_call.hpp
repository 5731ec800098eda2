#pragma once
// A blocking call that may never come back (a D-Bus peer that accepts the
// connection and then says nothing, a keyring daemon that is stopped), run so
// that its caller waits no longer than a deadline. The call runs on a thread
// of its own; past the deadline the caller goes on, and the call is left to
// end by itself, its result dropped. The call can move the deadline while it
// runs, for a step that waits for a person rather than for a program.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "velquor/background_thread.hpp"

namespace velquor {

// What the running call sees of its deadline.
class CallDeadline {
public:
    // The call may take `from_now` more, counted from now.
    void allow(std::chrono::milliseconds from_now) {
        {
            std::lock_guard lock(mutex_);
            deadline_ = std::chrono::steady_clock::now() + from_now;
        }
        changed_.notify_all();
    }

protected:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_;
    bool ended_ = false;  // the call returned (or threw)
};

enum class BoundedStatus { Done, TimedOut, Failed };

template <class R>
struct Bounded {
    BoundedStatus status;
    std::optional<R> value;  // set exactly when Done
};

namespace detail {

template <class R>
class BoundedCall : public CallDeadline {
public:
    explicit BoundedCall(std::chrono::milliseconds budget) { deadline_ = std::chrono::steady_clock::now() + budget; }

    void finish(std::optional<R> value) {
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
            ended_ = true;
        }
        changed_.notify_all();
    }

    Bounded<R> wait() {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            const auto deadline = deadline_;
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !ended_ &&
                std::chrono::steady_clock::now() >= deadline_)
                return {BoundedStatus::TimedOut, std::nullopt};
        }
        if (!value_) return {BoundedStatus::Failed, std::nullopt};
        return {BoundedStatus::Done, std::move(value_)};
    }

private:
    std::optional<R> value_;
};

}  // namespace detail

// Runs `body(CallDeadline&)`, which returns an R, within `budget`. Failed: the
// thread could not be started, or the body threw.
template <class R, class Body>
Bounded<R> run_bounded(std::chrono::milliseconds budget, Body body) {
    auto call = std::make_shared<detail::BoundedCall<R>>(budget);
    try {
        start_background_thread([call, body = std::move(body)]() mutable {
            std::optional<R> value;
            try {
                value.emplace(body(static_cast<CallDeadline&>(*call)));
            } catch (...) {
            }
            call->finish(std::move(value));
        }).detach();
    } catch (...) {  // no thread to be had
        return {BoundedStatus::Failed, std::nullopt};
    }
    return call->wait();
}

}  // namespace velquor
