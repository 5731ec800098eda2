#pragma once
// Unbounded multi-producer, single-consumer first-in-first-out channel.
// A send fails once the receiver is gone; a receive tells "empty" apart from
// "every sender gone", so a thread can end when its partner has.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velquor {

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
    // Called under the lock as the receiver takes a value.
    std::function<void(const T&)> on_take;
};
}  // namespace detail

enum class RecvStatus { Value, Empty, Disconnected };

template <class T>
struct TryRecv {
    RecvStatus status;
    std::optional<T> value;  // set exactly when status is Value
};

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value; false (and the value dropped) when the receiver is gone.
    bool send(T value) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            core_->queue.push_back(std::move(value));
        }
        core_->ready.notify_one();
        return true;
    }

    bool receiver_alive() const {
        if (!core_) return false;
        std::lock_guard lock(core_->mutex);
        return core_->receiver_alive;
    }

    // Values sent and not yet taken by the receiver.
    std::size_t queued() const {
        if (!core_) return 0;
        std::lock_guard lock(core_->mutex);
        return core_->queue.size();
    }

    // The sum of `weight(value)` over the values sent and not yet taken.
    template <class Weight>
    std::size_t queued_sum(Weight weight) const {
        return queued_sum(weight, [] { return std::size_t{0}; });
    }
    // The same plus `taken()`, read with no take in between: what the
    // receiver's take hook adds to is counted once, in the queue or there.
    template <class Weight, class Taken>
    std::size_t queued_sum(Weight weight, Taken taken) const {
        if (!core_) return taken();
        std::lock_guard lock(core_->mutex);
        std::size_t sum = taken();
        for (const T& value : core_->queue) sum += weight(value);
        return sum;
    }

private:
    void release() {
        if (!core_) return;
        bool last;
        {
            std::lock_guard lock(core_->mutex);
            last = --core_->senders == 0;
        }
        if (last) core_->ready.notify_all();
        core_.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Called with each value as it is taken, under the channel's lock, so a
    // count it keeps never misses a value between the queue and the taker.
    // Empty: none.
    void set_on_take(std::function<void(const T&)> hook) {
        std::lock_guard lock(core_->mutex);
        core_->on_take = std::move(hook);
    }

    // Values sent and not yet taken.
    std::size_t queued() const {
        std::lock_guard lock(core_->mutex);
        return core_->queue.size();
    }

    // Takes the next value without waiting.
    TryRecv<T> try_recv() {
        std::lock_guard lock(core_->mutex);
        if (!core_->queue.empty()) return {RecvStatus::Value, pop_locked()};
        return {core_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
    }

    // Waits for the next value; nothing once the queue is empty and every sender gone.
    std::optional<T> recv() {
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return pop_locked();
    }

    // As recv, but gives up after `timeout` (then status Empty).
    template <class Rep, class Period>
    TryRecv<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(core_->mutex);
        core_->ready.wait_for(lock, timeout, [&] { return !core_->queue.empty() || core_->senders == 0; });
        if (!core_->queue.empty()) return {RecvStatus::Value, pop_locked()};
        return {core_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
    }

private:
    std::optional<T> pop_locked() {
        if (core_->queue.empty()) return std::nullopt;
        if (core_->on_take) core_->on_take(core_->queue.front());
        std::optional<T> v(std::move(core_->queue.front()));
        core_->queue.pop_front();
        return v;
    }

    void close() {
        if (!core_) return;
        std::deque<T> dropped;  // released outside the lock
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            core_->on_take = nullptr;
            dropped.swap(core_->queue);
        }
        core_.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace velquor
