#pragma once
// The push channel of the DXtrade stand-in: its "/client/connector"
// upgrades become WebSocket sessions in server role, in order of arrival,
// and the texts of the Atmosphere push frames the server sends on them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/dxtrade_server.hpp"
#include "fakes/ws_server.hpp"

namespace velquor::fake {

class PushChannel {
public:
    // Called on the upgrade's own connection thread once the switch went
    // out; index counts the channel's connections from 0. It may send and
    // wait; a send to a vanished client fails rather than block for long.
    using OnOpen = std::function<void(WsSession& session, std::size_t index)>;

    explicit PushChannel(DxTradeServer& server, const std::string& path = "/client/connector");
    ~PushChannel();
    PushChannel(const PushChannel&) = delete;
    PushChannel& operator=(const PushChannel&) = delete;

    // The answer to the next upgrade; once the queue is empty, a switch.
    void push_reply(HandshakeReply reply);
    void on_open(OnOpen handler);

    // The n-th connection (from 0), or null after `timeout`.
    std::shared_ptr<WsSession> wait_session(std::size_t index,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::size_t session_count() const;
    std::vector<std::shared_ptr<WsSession>> sessions() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// "<length>|<message>", the length in UTF-16 code units as the server counts.
std::string push_message(std::string_view message);
// The messages of one frame, each with its length.
std::string push_frame(std::initializer_list<std::string_view> messages);
// The opening message: "<tracking id>|<heartbeat>|X|" with its length.
std::string opening_message(std::string_view tracking_id);

// Envelopes of the message kinds, as compact JSON; `body` is JSON text.
std::string envelope(std::string_view type, std::string_view body, std::string_view account_id = {});
// An account record: id, accountCode, paperMoney, cashType, tradeAssetTypes, currency.
std::string account_json(std::string_view id, bool paper);
// ACCOUNTS with the current account (none: null) and the list, each as account_json.
std::string accounts_message(std::optional<std::string> current, const std::vector<std::string>& list_json);
// VEVE_DEFAULT_BROKERAGE_ROUTING: {"defaultRoutes":{"<account>":{"STOCK":"<route>"}}}.
std::string routes_message(std::string_view account_id, std::string_view stock_route);
// USER_SETTINGS with one entry (or none when key is empty).
std::string user_settings_message(std::string_view key = {}, std::string_view value = {});
// SHORT_LOCATE_DESTINATIONS with the codes.
std::string destinations_message(const std::vector<std::string>& codes);
// QUOTE for one symbol.
std::string quote_message(std::string_view symbol, double bid, double ask);

}  // namespace velquor::fake
