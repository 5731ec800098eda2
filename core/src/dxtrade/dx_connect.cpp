#include "velquor/dxtrade/dx_connect.hpp"

#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "velquor/dxtrade/auth/login.hpp"
#include "velquor/dxtrade/auth/switch_account.hpp"
#include "velquor/dxtrade/auth/user_settings.hpp"
#include "velquor/dxtrade/cookie_keys.hpp"
#include "velquor/dxtrade/default_route.hpp"
#include "velquor/dxtrade/dx_start_stream.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"
#include "velquor/dxtrade/live_account_guard.hpp"
#include "velquor/dxtrade/ws/connect_ws.hpp"
#include "velquor/dxtrade/ws/push_drain.hpp"
#include "velquor/http_failure.hpp"
#include "velquor/log.hpp"
#include "velquor/model/debug_text.hpp"

namespace velquor {
namespace {

void short_locate_line(std::string_view what, const TradingState& state) {
    plain_line(fmt::format("[connect] {}: {} destinations, {} requests", what, state.short_locate_destinations.size(),
                           state.short_locates.size()));
}

// Switches to the target, drains what the switch pushed, and opens a fresh
// push connection when the server's current account was another one or the
// drain left the socket dead. A refused switch to the configured account
// ends here and is handed back: the connect cannot trade that account.
Result<std::optional<HttpStatusFailure>> switch_to_target(WsSession& push, LoginSession& login,
                                                          const std::string& target, bool configured,
                                                          const DxConnectOptions& options) {
    const auto current = current_account_id(push.state);
    const bool needs_new_ws = !current || *current != target;
    plain_line_of_escaped(fmt::format("[connect] Account switch: target={}, current={}, needs_new_ws={}",
                                      log_text(target), debug_opt_text(current), needs_new_ws));
    short_locate_line("Pre-drain short locate", push.state);

    auto refused = switch_account(login.agent, login.base_url, login.csrf_token, target, login.cookies);
    if (!refused || (*refused && configured)) return refused;
    std::this_thread::sleep_for(options.timings.after_switch);
    const DrainEnd drained = drain_push_channel(push.socket, push.state, options.timings, &push.orders_seen);
    set_ws_read_timeout(push.socket, options.timings.hold_read_timeout);
    short_locate_line("Post-drain short locate", push.state);

    // A closed socket would reach the reader, which would end at once.
    if (needs_new_ws || drained != DrainEnd::Deadline) {
        auto destinations = push.state.short_locate_destinations;
        auto locates = push.state.short_locates;
        plain_line(fmt::format("[connect] Saved {} destinations and {} locates before new WS", destinations.size(),
                               locates.size()));
        (void)push.socket.close();
        auto fresh = connect_ws(login.base_url, cookie_header(login.cookies), {options.timings, options.tls});
        if (!fresh) return unexpected(std::move(fresh).error());
        // The old socket's orders events stay: they were seen, in this order.
        auto seen = std::move(push.orders_seen);
        seen.insert(seen.end(), std::make_move_iterator(fresh->orders_seen.begin()),
                    std::make_move_iterator(fresh->orders_seen.end()));
        push = std::move(*fresh);
        push.orders_seen = std::move(seen);
        short_locate_line("New WS handshake", push.state);
        if (push.state.short_locate_destinations.empty() && !destinations.empty())
            push.state.short_locate_destinations = std::move(destinations);
        if (push.state.short_locates.empty() && !locates.empty()) push.state.short_locates = std::move(locates);
    }
    short_locate_line("Final short locate", push.state);
    return std::optional<HttpStatusFailure>();
}

// The server has no default stock route for the target: store one, over the
// push channel or else over REST. Returns the route it stored.
std::string store_default_route(WsSession& push, const LoginSession& login, const std::string& target,
                                const DxConnectOptions& options) {
    const std::string route = stock_route_for(push.state, target);
    const std::string key = default_route_key(target);
    if (push.socket.send_text(save_user_settings_message(key, route))) {
        std::this_thread::sleep_for(options.timings.after_settings_message);
    } else if (auto put = put_user_settings(login.agent, login.base_url, login.csrf_token,
                                            cookie_header(login.cookies), user_settings_body(key, route));
               !put) {
        plain_line("[connect] WARNING: Could not set default stock route via REST: " + put.error());
    }
    return route;
}

}  // namespace

ConnectResult dx_connect(const Config& config) {
    SecretServiceStore store;
    return dx_connect(config, store, DxConnectOptions{});
}

ConnectResult dx_connect(const Config& config, CredentialStore& credentials, const DxConnectOptions& options) {
    // Agent, base URL, credentials, jar, site page, login.
    auto login = dx_login(config.broker.base_url, credentials, options.agent);
    if (!login) return unexpected(std::move(login).error());

    // The push channel and its initial sync: the first snapshot.
    auto opened = connect_ws(login->base_url, cookie_header(login->cookies), {options.timings, options.tls});
    if (!opened) return unexpected(std::move(opened).error());
    WsSession push = std::move(*opened);

    // The account to trade: the configured one, else the server's current one.
    const std::optional<std::string> target = config.account.id ? config.account.id : current_account_id(push.state);
    std::optional<HttpStatusFailure> refused;
    if (target) {
        auto switched = switch_to_target(push, *login, *target, config.account.id.has_value(), options);
        if (!switched) return unexpected(std::move(switched).error());
        refused = std::move(*switched);
    }

    // No order may reach a live account unless the settings allow it.
    if (auto guarded = dx_live_account_guard(push.state, config.account.id, config.account.allow_live); !guarded)
        return unexpected(std::move(guarded).error());
    // The server stays on another account while every order would name the
    // configured one, with that other account's route.
    if (refused)
        return unexpected(
            BrokerError::http(fmt::format("Could not switch to account {}: {}", *target, http_error(*refused).text())));

    // The route orders carry: the server's, else the default stored now.
    std::optional<std::string> route = stock_route_of_current(push.state);
    if (target && !has_stock_route(push.state)) {
        std::string stored = store_default_route(push, *login, *target, options);
        if (!route) route = std::move(stored);
    }

    // Names only: the values are the session.
    log_line_of_escaped("[connect] Final cookie keys: " + cookie_keys_text(login->cookies));

    // The hand-over: the jar becomes shared, the socket goes to the stream start.
    CookieJar jar(std::move(login->cookies));
    auto current = std::make_shared<CurrentAccount>(config.account.id ? config.account.id
                                                                       : current_account_id(push.state));
    auto routes = std::make_shared<KnownRoutes>(push.state.default_routes);
    auto broker = std::make_shared<DxTradeBroker>(login->base_url, login->csrf_token, push.tracking_id, route,
                                                  login->agent, jar, current, routes);
    PushSession session{login->base_url, login->csrf_token, push.tracking_id, jar, current, routes};
    auto start = std::make_unique<DxStartStream>(
        std::move(push.socket), std::move(session), options.timings,
        refresh_agent_settings(options.timings.refresh_request_timeout, options.agent));
    return Connection{std::move(push.state), std::move(broker), std::move(start), std::move(push.orders_seen)};
}

}  // namespace velquor
