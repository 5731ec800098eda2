#pragma once
// The single slot of a list request whose replies carry no request id
// (positions, all open orders): one such request runs at a time. A list that
// ended before its end marker (unreadable reply, released early) may still be
// arriving: the slot stays taken ("draining") until that end marker, so its
// tail never passes for the next request's list. When the next request stops
// waiting for it, the marker is still owed: TWS answers in request order, so
// the first marker after that request is the old one's and does not end the
// new list. Guarded by the core's mutex.

#include <cstdint>
#include <optional>
#include <utility>

#include "velquor/channel.hpp"

namespace velquor::tws::detail {

template <class T>
struct ListSlot {
    std::optional<std::int32_t> owner;  // token of the request that holds the slot
    std::optional<Sender<T>> tx;        // open until the end marker, a failure or the release
    bool draining = false;              // an abandoned list's end marker is owed
    bool owner_sent_owing = false;      // the owner's request went out while draining

    bool free() const { return !owner && !draining; }

    // Takes the slot for `token`; it may still owe an old end marker.
    void take(std::int32_t token, Sender<T> stream) {
        owner = token;
        owner_sent_owing = draining;
        tx.emplace(std::move(stream));
    }

    template <class V>
    void deliver(V&& v) {
        if (tx) tx->send(T(std::forward<V>(v)));
    }

    // The end marker. False when it only closed the tail of an abandoned list.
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
        owe_marker();
    }

    // The owner lets go of its stream; false when `token` does not own the
    // slot. The slot stays taken until free_owner().
    bool release(std::int32_t token) {
        if (owner != token) return false;
        if (tx) owe_marker();  // released before its end marker
        tx.reset();
        return true;
    }

    void free_owner() { owner.reset(); }

    // An end marker that did not come within the caller's wait: the next
    // request may go out, and the marker stays owed. True when the slot has
    // no owner then.
    bool give_up_draining() const { return !owner; }

private:
    // A list sent while a marker was owed, and abandoned as well, most likely
    // met a gateway that dropped the old marker for good (the one that came
    // was this list's own). Owing another would make every later list take
    // its own marker for an old one and fail, so it is not counted.
    void owe_marker() {
        if (!owner_sent_owing) draining = true;
    }
};

}  // namespace velquor::tws::detail
