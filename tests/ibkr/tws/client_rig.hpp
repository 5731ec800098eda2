#pragma once
// The client against the stand-in gateway on loopback: short timings and
// small helpers shared by the client's tests.

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include <gtest/gtest.h>

#include "fakes/tws_gateway.hpp"
#include "velquor/ibkr/tws/client.hpp"

namespace velquor::tws::rig {

using fake::Fields;
using fake::TwsGateway;
using namespace std::chrono_literals;

// Waits that only bound a test gone wrong, with room for a loaded machine;
// a test of one of them shortens it.
inline Timings quick() {
    Timings t;
    t.connect_timeout = 20s;
    t.handshake_timeout = 20s;
    t.request_timeout = 20s;
    t.write_timeout = 20s;
    return t;
}

// Requests the gateway leaves unanswered end soon.
inline Timings short_requests() {
    Timings t = quick();
    t.request_timeout = 500ms;
    return t;
}

inline std::shared_ptr<TwsClient> connect_to(TwsGateway& gw, std::int32_t client_id = 2001, Timings t = quick()) {
    auto c = TwsClient::connect(gw.address(), client_id, t);
    EXPECT_TRUE(c) << (c ? "" : c.error().message);
    return c ? *c : nullptr;
}

inline TwsGateway::Options at(int sv) {
    TwsGateway::Options o;
    o.server_version = sv;
    return o;
}

template <class T, class V>
T get(const std::optional<V>& item) {
    EXPECT_TRUE(item.has_value());
    if (!item) return T{};
    auto* v = std::get_if<T>(&*item);
    EXPECT_TRUE(v) << "item of another kind (index " << item->index() << ")";
    return v ? *v : T{};
}

}  // namespace velquor::tws::rig
