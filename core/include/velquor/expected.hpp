/*
 * Holds either a success value or an error, with errors passed as values. Expected<T, E> keeps
 * both in one variant where index 0 means success; the void form stores only an optional error. An
 * error is wrapped with unexpected(), and the resulting Unexpected<G> converts into any Expected
 * whose E can be built from G. Accessors assert that the matching side is held, so callers check
 * has_value() or the bool conversion first.
 */
#pragma once
// A value or an error. Errors travel as values in this code base, and the
// fuzzing toolchain cannot use <expected>, so this is our own small form.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velquor {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
public:
    // The default state is success with a value-initialized T, such as 0 for an int.
    Expected()
        requires std::is_default_constructible_v<T>
        : v_(std::in_place_index<0>) {}
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    // Excluding Expected keeps copies on the copy constructor, and excluding T sends a plain T to
    // Expected(T) instead.
    template <class U>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Expected>) &&
                 (!std::is_same_v<std::decay_t<U>, T>)
    Expected(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}
    template <class G>
    Expected(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    // Moves the value out; has_value() stays true afterwards, with a moved-from T inside.
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!has_value()); return std::get<1>(v_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success without a value.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    // Success, because e_ starts empty.
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> e) : e_(E(std::move(e.error))) {}

    bool has_value() const { return !e_.has_value(); }
    explicit operator bool() const { return has_value(); }
    E& error() & { assert(e_); return *e_; }
    const E& error() const& { assert(e_); return *e_; }
    E&& error() && { assert(e_); return std::move(*e_); }

private:
    // Optional, so that error types without a default value (BrokerError) work.
    std::optional<E> e_;
};

}  // namespace velquor
