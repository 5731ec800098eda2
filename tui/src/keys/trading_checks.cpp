/*
 * Holds the checks the trading keys run before anything goes to the broker, and the status texts
 * they share. Each refuse function writes its reason into app.status and returns true, so a caller
 * only has to return when it gets true. Both account checks share one helper: a pending switch
 * refuses first, and otherwise the broker's trading account is compared with the account shown.
 */
#include "keys/trading_checks.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/switch_window.hpp"

namespace velquor::keys {

bool refuse_new_order_while_lost(App& app) {
    if (!app.connection_lost) return false;
    app.status = "Connection lost — press d, then c to reconnect";
    return true;
}

namespace {

std::string account_words(const std::optional<std::string>& id) {
    // An absent or an empty id reads "no account" in the refusal.
    return id && !id->empty() ? *id : std::string("no account");
}

// `lead` names what would go out, e.g. "Orders would go to".
bool refuse_for_account(App& app, std::string_view lead) {
    auto refusal = switch_window_refusal(app);
    // The account comparison runs only when no switch refusal came back and a broker is present.
    if (!refusal && app.broker) {
        const auto named = app.broker->trading_account();
        const auto shown = current_account_id(app.state);
        // Absent and empty ids count alike, so a broker naming no account passes while no account
        // shows.
        if (named.value_or("") != shown.value_or(""))
            refusal = fmt::format("{} {} but {} shows — press d, then c to reconnect", lead, account_words(named),
                                  account_words(shown));
    }
    if (!refusal) return false;
    app.status = std::move(*refusal);
    return true;
}

}  // namespace

bool refuse_unless_account_shows(App& app) { return refuse_for_account(app, "Orders would go to"); }

bool refuse_refresh_unless_account_shows(App& app) { return refuse_for_account(app, "Refresh would fetch for"); }

std::optional<std::size_t> chosen_row(App& app) {
    const auto& table = app.focus_orders ? app.orders_table : app.positions_table;
    const std::size_t rows = app.focus_orders ? app.order_history.size() : app.state.position_list.size();
    const auto selected = table.selected();
    // A selection past the end of the list, e.g. row 7 of a 5-row table, counts as none.
    if (selected && *selected < rows) return selected;
    app.status = app.focus_orders ? "No order selected — use ↑↓ to select" : "No position selected — use ↑↓ to select";
    return std::nullopt;
}

std::string no_quote_status(const App& app, std::string_view symbol) {
    if (connected_to_ibkr(app))
        return fmt::format("No quote for {} — IBKR sends no quotes here; use the order form (b/s)", symbol);
    return fmt::format("No quote for {} — press r", symbol);
}

std::string no_readable_answer_status(std::string_view order) {
    return fmt::format("{}: no readable answer — the order may have been placed; check the orders table", order);
}

std::string close_answer_status(std::string_view symbol, const Result<std::string>& closed) {
    if (closed) return fmt::format("Closing {}", symbol);
    // outcome_unknown is checked before the generic error, so an unreadable answer never reads as
    // a plain failure.
    if (closed.error().outcome_unknown())
        return fmt::format("Close {}: no readable answer — the position may be closing; check the positions table",
                           symbol);
    return fmt::format("Close error: {}", closed.error().display());
}

std::string cancel_answer_status(std::string_view order_id, const Result<std::string>& cancelled) {
    if (cancelled) return fmt::format("Cancelling {}", order_id);
    if (cancelled.error().outcome_unknown())
        return fmt::format("Cancel {}: no readable answer — the order may be cancelling; check the orders table",
                           order_id);
    return fmt::format("Cancel error: {}", cancelled.error().display());
}

}  // namespace velquor::keys
