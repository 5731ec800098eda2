#include "keys/hotkeys.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "app/debug_log.hpp"
#include "app/pending_row_actions.hpp"
#include "keys/quote_price.hpp"
#include "keys/trading_checks.hpp"
#include "velquor/number_text.hpp"

namespace velquor {
namespace {

using console::Key;
using console::KeyCode;
using console::Modifiers;

std::optional<KeyCode> key_of_word(std::string_view word) {
    if (word.size() == 1) {
        const auto byte = static_cast<unsigned char>(word[0]);
        if (byte >= 0x80) return std::nullopt;  // a lone byte of a longer character
        return KeyCode::character(byte);
    }
    if (word == "Enter") return KeyCode::named(Key::Enter);
    if (word == "Esc") return KeyCode::named(Key::Esc);
    if (word == "Tab") return KeyCode::named(Key::Tab);
    if (word == "Backspace") return KeyCode::named(Key::Backspace);
    if (word == "Up") return KeyCode::named(Key::Up);
    if (word == "Down") return KeyCode::named(Key::Down);
    if (word == "Left") return KeyCode::named(Key::Left);
    if (word == "Right") return KeyCode::named(Key::Right);
    if (word == "Space") return KeyCode::character(U' ');
    return std::nullopt;
}

Modifiers modifier_of_word(std::string_view word) {
    if (word == "Shift") return Modifiers::SHIFT;
    if (word == "Ctrl") return Modifiers::CONTROL;
    if (word == "Alt") return Modifiers::ALT;
    return Modifiers::NONE;
}

const Position* open_position(const App& app, const std::string& symbol) {
    for (const auto& p : app.state.position_list) {
        if (p.symbol && *p.symbol == symbol) return &p;
    }
    return nullptr;
}

// A flat book has nothing to close: a close order there would open a new
// position instead.
bool is_flat(const Position& p) { return !p.quantity || *p.quantity == 0.0; }

std::string position_code(const Position& p) {
    if (p.uid) return *p.uid;
    if (p.positionKey && p.positionKey->positionCode) return *p.positionKey->positionCode;
    return {};
}

// The price as the order carries it: both back-ends write a price as its
// shortest decimal, shown here with at least the two places of the screen's
// other prices.
std::string price_text(double price) { return fixed_float_text(price, std::max(2, decimal_places(price))); }

// The plain sum carries a binary tail (187.27 + 0.05 is 187.32000000000002)
// that a server checking the tick refuses: the order goes out at the
// decimals the quote and the offset have.
double offset_price(double quote, std::optional<double> offset) {
    const double off = offset.value_or(0.0);
    return round_to_places(quote + off, std::max(decimal_places(quote), decimal_places(off)));
}

bool usable_price(double price) { return std::isfinite(price) && price > 0; }

// "price -812.73 ≤ 0", "quote is NaN".
std::string why_unusable(std::string_view what, double value) {
    if (std::isfinite(value)) return fmt::format("{} {} ≤ 0", what, price_text(value));
    return fmt::format("{} is {}", what, price_text(value));
}

// A quote at or below zero, or no number at all, is no price: an empty side
// of the book gives one, and an offset that lifts it above zero would send a
// limit that fills like a market order. A good quote that the offset pushes
// to or below zero is refused too, as the order form would. Sends nothing and
// says where to look: the form for the quote, the binding for its offset. The
// way on comes before the number, so a narrow status line cuts at most an
// extreme number's tail. `order` names it as the trader sees it.
bool refuse_unusable_price(App& app, std::string_view order, double price, double quote) {
    if (!usable_price(quote)) {
        app.status = fmt::format("{} not sent — use the order form (b/s): {}", order, why_unusable("quote", quote));
        return true;
    }
    if (usable_price(price)) return false;
    // The quote is good and its own decimals keep it: only an offset moves it.
    app.status = fmt::format("{} not sent — check the hotkey's price_offset: {}", order, why_unusable("price", price));
    return true;
}

void limit_order(App& app, const HotkeyBinding& binding, const std::string& symbol, OrderSide side) {
    if (keys::refuse_new_order_while_lost(app) || keys::refuse_unless_account_shows(app)) return;
    const bool buy = side == OrderSide::Buy;
    const double quantity = binding.quantity.value_or(1.0);
    const auto quote = keys::quote_price(app.state, symbol, side);
    if (!quote) {
        app.status = keys::no_quote_status(app, symbol);
        return;
    }
    const double price = offset_price(*quote, binding.price_offset);
    const std::string order = fmt::format("{} {} ×{}", buy ? "Buy" : "Sell", symbol, shortest_decimal(quantity));
    if (refuse_unusable_price(app, order, price, *quote)) return;
    debug_log_line("hotkey {} {} x{} @ {}", buy ? "limit_buy" : "limit_sell", symbol, shortest_decimal(quantity),
                   price_text(price));
    auto sent = app.broker->place_order(symbol, side_text(side), "LIMIT", quantity, price, std::nullopt, "DAY",
                                        std::nullopt, std::nullopt);
    if (sent) {
        app.status = fmt::format("{} {} ×{} @ {} → {}", buy ? "Buy" : "Sell", symbol, whole_number(quantity),
                                 price_text(price), *sent);
    } else if (sent.error().outcome_unknown()) {
        app.status = keys::no_readable_answer_status(order);
    } else {
        app.status = fmt::format("{} error: {}", buy ? "Buy" : "Sell", sent.error().display());
    }
}

void close_whole(App& app, const std::string& symbol) {
    if (keys::refuse_unless_account_shows(app)) return;
    if (connected_to_ibkr(app)) {
        app.status = std::string(keys::kIbkrCannotClose);
        return;
    }
    if (!keys::chosen_row(app)) return;
    const Position* position = open_position(app, symbol);
    if (!position || is_flat(*position)) {
        app.status = fmt::format("No open position in {}", symbol);
        return;
    }
    if (refuse_close_while_pending(app, *position)) return;
    const std::string code = position_code(*position);
    debug_log_line("hotkey close_position {}", symbol);
    const auto closed = app.broker->close_position(code, symbol);
    app.status = keys::close_answer_status(symbol, closed);
    note_close_sent(app, *position, symbol, CloseKind::Whole, closed);
}

void close_half(App& app, const std::string& symbol) {
    if (keys::refuse_new_order_while_lost(app) || keys::refuse_unless_account_shows(app) || !keys::chosen_row(app))
        return;
    const Position* position = open_position(app, symbol);
    if (!position || is_flat(*position)) {
        app.status = fmt::format("No open position in {}", symbol);
        return;
    }
    if (refuse_close_while_pending(app, *position)) return;
    const double q = *position->quantity;
    const double half = std::max(std::abs(q) * 0.5, 1.0);
    const OrderSide side = q < 0 ? OrderSide::Buy : OrderSide::Sell;
    const auto price = hotkey_price(app, symbol, side, std::nullopt);
    if (!price) {
        app.status = keys::no_quote_status(app, symbol);
        return;
    }
    // The status names the quantity the order carries, fraction and all.
    const std::string quantity = shortest_decimal(half);
    const std::string order = fmt::format("Close ½ {} ×{}", symbol, quantity);
    if (refuse_unusable_price(app, order, *price, *price)) return;  // no offset: the price is the quote
    debug_log_line("hotkey close_half {} x{} @ {}", symbol, quantity, price_text(*price));
    auto sent = app.broker->place_order(symbol, side_text(side), "LIMIT", half, *price, std::nullopt, "DAY",
                                        std::nullopt, std::nullopt);
    if (sent)
        app.status = fmt::format("Close ½ {} ×{} @ {} → {}", symbol, quantity, price_text(*price), *sent);
    else if (sent.error().outcome_unknown())
        app.status = keys::no_readable_answer_status(order);
    else
        app.status = fmt::format("Close ½ error: {}", sent.error().display());
    note_close_sent(app, *position, symbol, CloseKind::Half, sent);
}

void run_hotkey(App& app, const HotkeyBinding& binding) {
    if (!app.active_symbol) {
        app.status = "No active symbol — navigate to a position or order first";
        return;
    }
    const std::string symbol = *app.active_symbol;
    if (binding.action == "limit_buy")
        limit_order(app, binding, symbol, OrderSide::Buy);
    else if (binding.action == "limit_sell")
        limit_order(app, binding, symbol, OrderSide::Sell);
    else if (binding.action == "close_position")
        close_whole(app, symbol);
    else if (binding.action == "close_half")
        close_half(app, symbol);
    else
        app.status = fmt::format("Unknown hotkey action: {}", binding.action);
}

}  // namespace

std::optional<HotkeyKey> parse_hotkey_key(std::string_view text) {
    HotkeyKey parsed;
    for (;;) {
        const auto plus = text.find('+');
        if (plus == std::string_view::npos) break;
        parsed.mods = parsed.mods | modifier_of_word(text.substr(0, plus));
        text.remove_prefix(plus + 1);
    }
    auto code = key_of_word(text);
    if (!code) return std::nullopt;
    parsed.code = *code;
    return parsed;
}

bool hotkey_matches(const HotkeyKey& binding, const KeyCode& code, Modifiers mods) {
    return binding.code == code && (binding.mods == mods || binding.mods == (mods | Modifiers::SHIFT));
}

const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const KeyCode& code, Modifiers mods) {
    for (const auto& binding : bindings) {
        const auto key = parse_hotkey_key(binding.key);
        if (key && hotkey_matches(*key, code, mods)) return &binding;
    }
    return nullptr;
}

std::optional<double> hotkey_price(const App& app, std::string_view symbol, OrderSide side,
                                   std::optional<double> offset) {
    const auto quote = keys::quote_price(app.state, symbol, side);
    if (!quote) return std::nullopt;
    return offset_price(*quote, offset);
}

void handle_hotkey(App& app, const KeyCode& code, Modifiers mods) {
    const HotkeyBinding* found = find_hotkey(app.config.hotkeys, code, mods);
    if (!found) return;
    const HotkeyBinding binding = *found;  // the broker calls below must not see the list change
    run_hotkey(app, binding);
}

std::string shortest_decimal(double v) {
    // The same words as every other number text of the program.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[400];  // the longest fixed form of a double is about 330 characters
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc()) return fmt::format("{}", v);
    return std::string(buf, res.ptr);
}

}  // namespace velquor
