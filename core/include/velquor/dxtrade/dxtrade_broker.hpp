#pragma once
// The DXtrade implementation of Broker: every operation is a REST call (or
// none) on the session the connect built; positions, orders and quotes
// arrive through the push channel instead.
//
// Values placed into a URL are percent-encoded outside RFC 3986's unreserved
// characters, so a symbol cannot add a query parameter of its own. Place,
// cancel, close and the short-locate requests go out on a fresh connection
// (never re-sent by the HTTP client); an order answer reached through a
// redirect is a failure.

#include <optional>
#include <string>
#include <vector>

#include "velquor/broker.hpp"
#include "velquor/dxtrade/auth/cookie_jar.hpp"
#include "velquor/dxtrade/current_account.hpp"
#include "velquor/dxtrade/known_routes.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor {

class DxTradeBroker final : public Broker {
public:
    // The connect's hand-over, in this order. `routes` is the routing table
    // the push reader keeps; without one, a switch falls back to `route`.
    DxTradeBroker(std::string base_url, std::string csrf_token, std::string tracking_id,
                  std::optional<std::string> route, net::HttpAgent agent, CookieJar cookies,
                  CurrentAccountHandle current_account, KnownRoutesHandle routes = nullptr);

    Result<std::string> place_order(const std::string& symbol, const std::string& side, const std::string& order_type,
                                    double quantity, std::optional<double> limit_price,
                                    std::optional<double> stop_price, const std::string& tif,
                                    const OptText& position_effect, const OptText& instrument_id) override;
    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_id) override;
    Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
    Result<std::vector<SymbolMatch>> search_symbols(const std::string& text) override;
    Result<Instrument> instrument_info(const std::string& symbol) override;
    // A refusal by the server (status 400 and above), or a request that went
    // out and got no answer, is an Http error marked outcome_unknown (the
    // server may have switched all the same); it leaves the current account
    // and the route as they were, as does a request that never went out. An
    // accepted switch takes the new account's stock route from the routing
    // table; when the table has none, the route the connect chose. What the
    // server pushes never moves the current account.
    Result<void> switch_account(const std::string& account_id) override;
    Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
    Result<void> subscribe_depth(const std::vector<std::string>& add, const std::vector<std::string>& remove) override;
    Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                          const std::vector<std::string>& remove) override;
    Result<FetchedList<Position>> fetch_positions() override;
    Result<FetchedList<Order>> fetch_orders() override;
    std::string broker_name() override;
    // The current-account cell.
    std::optional<std::string> trading_account() const override;
    Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
    Result<void> issue_short_locate(const std::string& symbol, std::int64_t quantity) override;
    Result<void> accept_short_locate(const std::string& short_locate_order_id) override;
    Result<void> decline_short_locate(const std::string& locate_id) override;
    void disconnect() override;

    // The 16 API headers, the Cookie text taken from the jar under its lock.
    net::HttpHeaders api_headers() const;

    const std::string& base_url() const { return base_url_; }
    const std::string& csrf_token() const { return csrf_token_; }
    const std::string& tracking_id() const { return tracking_id_; }
    // Read and changed on the caller's (UI) thread only, like every operation.
    const std::optional<std::string>& route() const { return route_; }
    const net::HttpAgent& agent() const { return agent_; }
    const CookieJar& cookies() const { return cookies_; }
    const CurrentAccountHandle& current_account() const { return current_account_; }

private:
    struct ShortLocateKind;
    Result<void> short_locate(const ShortLocateKind& kind, const std::string& url);
    void put_quietly(const std::string& path, std::string body);

    std::string base_url_;
    std::string csrf_token_;
    std::string tracking_id_;
    std::optional<std::string> route_;
    const std::optional<std::string> connect_route_;
    net::HttpAgent agent_;
    CookieJar cookies_;
    CurrentAccountHandle current_account_;
    KnownRoutesHandle routes_;
};

}  // namespace velquor
