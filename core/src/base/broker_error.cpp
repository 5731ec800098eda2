/*
 * Builds and renders broker errors. Each error holds a kind and a text, and display puts a label
 * chosen by the kind in front of the text. JSON errors fold their position into the text. The
 * live-account guard also carries the account's paperMoney flag. unknown_outcome marks an existing
 * error without changing its kind or text.
 */
#include "velquor/broker_error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace velquor {

std::string JsonError::display() const {
    if (line && column) return fmt::format("{} at line {} column {}", message, *line, *column);
    return message;
}

BrokerError BrokerError::json(JsonError e) { return {Kind::Json, e.display()}; }

BrokerError BrokerError::io_errno(int err) {
    return io(fmt::format("{} (os error {})", std::strerror(err), err));
}

BrokerError BrokerError::live_account_guard(std::string account, std::optional<bool> paper_money) {
    BrokerError b(Kind::LiveAccountGuard, std::move(account));
    b.paper_money_ = paper_money;
    return b;
}

// The cause arrives by value and goes back with the flag set, so its kind and text stay those of
// the cause.
BrokerError BrokerError::unknown_outcome(BrokerError cause) {
    cause.outcome_unknown_ = true;
    return cause;
}

std::string BrokerError::display() const {
    switch (kind_) {
        case Kind::Config: return "config error: " + text_;
        case Kind::Login: return "login failed: " + text_;
        case Kind::Http: return "HTTP error: " + text_;
        case Kind::WebSocket: return "WebSocket error: " + text_;
        case Kind::Json: return "JSON error: " + text_;
        case Kind::Io: return "IO error: " + text_;
        case Kind::LiveAccountGuard: {
            const char* flag = !paper_money_ ? "None" : *paper_money_ ? "Some(true)" : "Some(false)";
            return fmt::format(
                "live account guard: account {} is not a paper account (paperMoney={}). "
                "Set allow_live = true to trade on live accounts.",
                text_, flag);
        }
    }
    return text_;
}

}  // namespace velquor
