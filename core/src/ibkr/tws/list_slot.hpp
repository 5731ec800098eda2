#pragma once
// The single slot of a list request whose replies carry no request id
// (positions, all open orders): one such request runs at a time. A list that
// ended before its end marker (unreadable reply, released early) may still be
// arriving: the slot stays taken ("draining") until that end marker, so its
// tail never passes for the next request's list. Guarded by the core's mutex.

#include <cstdint>
#include <optional>
#include <utility>

#include "velquor/channel.hpp"

namespace velquor::tws::detail {

template <class T>
struct ListSlot {
    std::optional<std::int32_t> owner;  // token of the request that holds the slot
    std::optional<Sender<T>> tx;        // open until the end marker, a failure or the release
    bool draining = false;

    bool free() const { return !owner && !draining; }

    // Takes the free slot for `token`.
    void take(std::int32_t token, Sender<T> stream) {
        owner = token;
        tx.emplace(std::move(stream));
    }

    template <class V>
    void deliver(V&& v) {
        if (tx) tx->send(T(std::forward<V>(v)));
    }

    // The end marker. False when it only closed the tail of a broken list.
    template <class E>
    bool end(E&& marker) {
        if (draining) {
            draining = false;
            return false;
        }
        deliver(std::forward<E>(marker));
        tx.reset();
        return true;
    }

    // An unreadable reply: the list ends with the error, its tail is drained.
    template <class E>
    void fail(E&& error) {
        if (!tx) return;
        deliver(std::forward<E>(error));
        tx.reset();
        draining = true;
    }

    // The owner lets go of its stream; false when `token` does not own the
    // slot. The slot stays taken until free_owner().
    bool release(std::int32_t token) {
        if (owner != token) return false;
        if (tx) draining = true;  // released before its end marker
        tx.reset();
        return true;
    }

    void free_owner() { owner.reset(); }

    // An end marker that never came: after the caller's wait the tail is
    // given up on. True when the slot is free then.
    bool give_up_draining() {
        if (owner) return false;
        draining = false;
        return true;
    }
};

}  // namespace velquor::tws::detail
