#pragma once
// The server's routing table as last pushed, shared by the broker and the
// push reader: the reader replaces it with each routing push, the broker
// reads the new account's stock route from it after a switch. The lock is
// held only to copy or replace, never during a request.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velquor/model/broker_event.hpp"

namespace velquor {

// routes[account_id]["STOCK"]; absent without an entry or a "STOCK" key.
inline std::optional<std::string> stock_route_in(const RouteMap& routes, std::string_view account_id) {
    const auto account = routes.find(std::string(account_id));
    if (account == routes.end()) return std::nullopt;
    const auto stock = account->second.find("STOCK");
    if (stock == account->second.end()) return std::nullopt;
    return stock->second;
}

class KnownRoutes {
public:
    KnownRoutes() = default;
    explicit KnownRoutes(RouteMap routes) : routes_(std::move(routes)) {}

    void replace(RouteMap routes) {
        std::lock_guard lock(mutex_);
        routes_ = std::move(routes);
    }
    std::optional<std::string> stock_route(std::string_view account_id) const {
        std::lock_guard lock(mutex_);
        return stock_route_in(routes_, account_id);
    }

private:
    mutable std::mutex mutex_;
    RouteMap routes_;
};

using KnownRoutesHandle = std::shared_ptr<KnownRoutes>;

}  // namespace velquor
