#include "keys/trading_checks.hpp"

#include <fmt/format.h>

namespace velquor::keys {

bool refuse_new_order_while_lost(App& app) {
    if (!app.connection_lost) return false;
    app.status = "Connection lost — press d, then c to reconnect";
    return true;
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
    if (closed.error().outcome_unknown())
        return fmt::format("Close {}: no readable answer — the position may be closing; check the positions table",
                           symbol);
    return fmt::format("Close error: {}", closed.error().display());
}

}  // namespace velquor::keys
