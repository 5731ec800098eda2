#pragma once
// What the keys that trade check before they send, and the status texts
// they share.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "velquor/broker.hpp"

namespace velquor::keys {

// While the connection is lost the quotes are frozen and no answer to a new
// order would reach the screen, so nothing new is placed: sets the status
// and returns true then. Cancels and closes still go out.
bool refuse_new_order_while_lost(App& app);

// An order, cancel or close goes out only for the account the screen shows.
// Refuses (sets the status, returns true) from a switch request until the new
// account shows, and whenever the broker's requests would name another
// account than the one shown: a switch whose answer was lost but that the
// server carried out, or one the server made for another window of the same
// login. The broker does not follow such a switch; a reconnect does.
bool refuse_unless_account_shows(App& app);

// The same for a refresh, whose lists would be the broker's account's, filed
// under the account shown.
bool refuse_refresh_unless_account_shows(App& app);

// The focused table's highlighted row, when it is one of its rows. Keys that
// close or cancel act only on a row the trader highlighted; without one this
// sets "No order selected — use ↑↓ to select" or "No position selected —
// use ↑↓ to select" and returns none.
std::optional<std::size_t> chosen_row(App& app);

// The status when a symbol has no price to send: "press r" on DXtrade,
// whose quotes a refresh can bring; IBKR sends this program no quotes, so
// there the order form is the way.
std::string no_quote_status(const App& app, std::string_view symbol);

// The status of an order that went out without a readable answer: it may
// stand on the server, and sending it again could double it. `order` names
// it as the trader sees it, e.g. "Buy AAPL ×1".
std::string no_readable_answer_status(std::string_view order);

// The status after a close: "Closing {}", its error, or, when no answer could
// be read, that the position may already be closing.
std::string close_answer_status(std::string_view symbol, const Result<std::string>& closed);

// The status after a cancel: "Cancelling {}", its error, or, when no answer
// could be read, that the order may be cancelling.
std::string cancel_answer_status(std::string_view order_id, const Result<std::string>& cancelled);

// IBKR closes no position by itself.
inline constexpr std::string_view kIbkrCannotClose =
    "Closing a position is not available with IBKR — use the order form (b/s)";

}  // namespace velquor::keys
