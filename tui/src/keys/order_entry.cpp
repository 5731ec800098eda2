/*
 * Runs the order form: opening it prefilled from the highlighted row or the active symbol, editing
 * its fields key by key, and sending one order on Enter. Tab walks six fields in a fixed ring, and
 * leaving the symbol field subscribes to that symbol's quotes. After each key other than Esc and
 * Enter, an empty price the trader never touched is refilled from the quote, so the price appears
 * once a quote arrives. Side, type and time in force are toggles flipped by Left, Right or Space.
 * Submit checks connection, account and numbers again and reports on the form's own message line.
 */
#include "keys/order_entry.hpp"

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "keys/hotkeys.hpp"
#include "keys/quote_price.hpp"
#include "keys/text_edit.hpp"
#include "keys/trading_checks.hpp"
#include "keys/wire_numbers.hpp"
#include "velquor/number_text.hpp"

namespace velquor {
namespace {

using console::Key;
using console::KeyEvent;
using console::Modifiers;

// The selected row's symbol, else the active symbol, else "".
std::string entry_symbol(const App& app) {
    // A selected index past the end of its list counts as no pick.
    std::optional<std::string> picked;
    if (app.focus_orders) {
        if (auto sel = app.orders_table.selected(); sel && *sel < app.order_history.size())
            picked = app.order_history.row(*sel).instrument;
    } else if (auto sel = app.positions_table.selected()) {
        if (*sel < app.state.position_list.size()) picked = app.state.position_list[*sel].symbol;
    }
    // An empty instrument or symbol on the row also falls back to the active symbol.
    if (picked && !picked->empty()) return *picked;
    return app.active_symbol.value_or("");
}

void prefill_price(App& app) {
    auto& form = app.order_form;
    // The quote is written with two decimal places; without a quote price the field keeps its
    // text.
    if (auto price = keys::quote_price(app.state, form.symbol, form.side)) form.price = fixed_float_text(*price, 2);
}

// The ring is Symbol, Qty, Price, Side, Type, Tif and back to Symbol; previous_field walks the
// same ring backwards, so the two must change together when a field is added.
OrderEntryField next_field(OrderEntryField f) {
    switch (f) {
        case OrderEntryField::Symbol: return OrderEntryField::Qty;
        case OrderEntryField::Qty: return OrderEntryField::Price;
        case OrderEntryField::Price: return OrderEntryField::Side;
        case OrderEntryField::Side: return OrderEntryField::Type;
        case OrderEntryField::Type: return OrderEntryField::Tif;
        case OrderEntryField::Tif: return OrderEntryField::Symbol;
    }
    // Reached only for a value that is none of the enumerators.
    return OrderEntryField::Symbol;
}

OrderEntryField previous_field(OrderEntryField f) {
    switch (f) {
        case OrderEntryField::Symbol: return OrderEntryField::Tif;
        case OrderEntryField::Qty: return OrderEntryField::Symbol;
        case OrderEntryField::Price: return OrderEntryField::Qty;
        case OrderEntryField::Side: return OrderEntryField::Price;
        case OrderEntryField::Type: return OrderEntryField::Side;
        case OrderEntryField::Tif: return OrderEntryField::Type;
    }
    return OrderEntryField::Symbol;
}

bool is_toggle(OrderEntryField f) {
    return f == OrderEntryField::Side || f == OrderEntryField::Type || f == OrderEntryField::Tif;
}

// Leaving the symbol field asks for its quote, so the price can fill in.
void move_focus(App& app, bool backwards) {
    auto& form = app.order_form;
    // Subscribes only when leaving the symbol field with a symbol typed; the answer is ignored,
    // and without a quote the price simply stays empty.
    if (form.focus == OrderEntryField::Symbol && !form.symbol.empty() && app.broker)
        (void)app.broker->subscribe_quotes({form.symbol});
    form.focus = backwards ? previous_field(form.focus) : next_field(form.focus);
}

void type_char(OrderEntryForm& form, char32_t c) {
    switch (form.focus) {
        case OrderEntryField::Symbol:
            // ASCII letters are upper-cased as typed (a becomes A); every other character,
            // non-ASCII included, goes in unchanged.
            keys::append_char(form.symbol, c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
            return;
        case OrderEntryField::Qty:
        case OrderEntryField::Price:
            // Only digits and points reach the number fields; a second point is accepted here and
            // rejected by parse_decimal at submit.
            if ((c >= U'0' && c <= U'9') || c == U'.') {
                keys::append_char(form.focus == OrderEntryField::Qty ? form.quantity : form.price, c);
                // From now on the price is the trader's own and is no longer refilled from the
                // quote.
                if (form.focus == OrderEntryField::Price) form.price_edited = true;
            }
            return;
        default:
            return;
    }
}

void erase_char(OrderEntryForm& form) {
    switch (form.focus) {
        case OrderEntryField::Symbol: keys::pop_char(form.symbol); return;
        case OrderEntryField::Qty: keys::pop_char(form.quantity); return;
        case OrderEntryField::Price:
            keys::pop_char(form.price);
            // Erasing counts as editing, so a price backspaced to empty stays empty instead of
            // taking the quote back.
            form.price_edited = true;
            return;
        default: return;
    }
}

// Only ASCII a to z change; every other byte, UTF-8 ones included, is left as it is.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void submit(App& app) {
    auto& form = app.order_form;
    if (!app.broker) {
        form.message = "Not connected";
        return;
    }
    // The form's own line says it too, or an earlier "Sent: …" would stand.
    if (keys::refuse_new_order_while_lost(app) || keys::refuse_unless_account_shows(app)) {
        form.message = app.status;
        return;
    }
    // Trimmed and upper-cased again here, so spaces typed around the symbol are not sent.
    const std::string symbol = upper_ascii(keys::trim(form.symbol));
    if (symbol.empty()) {
        form.message = "Enter symbol";
        return;
    }
    const std::string_view quantity_text = keys::trim(form.quantity);
    const auto quantity = parse_decimal(quantity_text);
    // Zero and negative amounts are refused, and so is text the back-end would not carry exactly,
    // e.g. a quantity with 17 significant digits.
    if (!quantity || !(*quantity > 0.0) || !keys::wire_carries_exactly(app.broker_name, quantity_text, *quantity)) {
        form.message = "Enter valid quantity";
        return;
    }
    std::optional<double> limit;
    // A market order sends no limit, whatever the price field says.
    if (form.order_type == OrderKind::Limit) {
        const std::string_view price_text = keys::trim(form.price);
        limit = parse_decimal(price_text);
        if (!limit || !(*limit > 0.0) || !keys::wire_carries_exactly(app.broker_name, price_text, *limit)) {
            form.message = "Enter valid price";
            return;
        }
    }
    auto sent = app.broker->place_order(symbol, side_text(form.side), kind_text(form.order_type), *quantity, limit,
                                        std::nullopt, tif_text(form.tif), std::nullopt, std::nullopt);
    // An answer that could not be read gets a warning that the order may stand, naming it as "Buy
    // AAPL ×1", so the trader does not send it twice.
    if (sent)
        form.message = fmt::format("Sent: {}", *sent);
    else if (sent.error().outcome_unknown())
        form.message = keys::no_readable_answer_status(fmt::format(
            "{} {} ×{}", form.side == OrderSide::Buy ? "Buy" : "Sell", symbol, shortest_decimal(*quantity)));
    else
        form.message = fmt::format("Error: {}", sent.error().display());
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    // Digits and points are counted first, so from_chars only sees those: a sign, an exponent or a
    // space, as in "-5" or "1e3", is refused.
    std::size_t digits = 0;
    std::size_t points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return std::nullopt;
    }
    // An empty text or a lone "." has no digit; "1.2.3" has two points.
    if (digits == 0 || points > 1) return std::nullopt;
    double value = 0.0;
    // from_chars has to read the whole text; a range error or an unread tail gives nothing.
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // A text too long for a double is no number to send.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

void open_order_entry(App& app, OrderSide side) {
    if (!app.broker) {
        app.status = "Not connected — press c to connect";
        return;
    }
    std::string symbol = entry_symbol(app);
    // Every open starts from the form's defaults, clearing the quantity, the message and
    // price_edited left by an earlier order.
    app.order_form = OrderEntryForm{};
    app.order_form.side = side;
    if (!symbol.empty()) {
        app.order_form.symbol = symbol;
        // With a symbol known, the focus skips straight to the quantity; otherwise it stays on the
        // form's default field.
        app.order_form.focus = OrderEntryField::Qty;
        // Fills the price from a quote already held; the subscription below asks for fresh quotes,
        // which the refill after each key writes in while the price stays untouched.
        prefill_price(app);
        (void)app.broker->subscribe_quotes({symbol});
    }
    app.mode = UiMode::OrderEntry;
}

void toggle_order_field(App& app) {
    auto& form = app.order_form;
    switch (form.focus) {
        case OrderEntryField::Side:
            form.side = form.side == OrderSide::Buy ? OrderSide::Sell : OrderSide::Buy;
            return;
        case OrderEntryField::Type:
            form.order_type = form.order_type == OrderKind::Limit ? OrderKind::Market : OrderKind::Limit;
            return;
        case OrderEntryField::Tif:
            // Time in force flips only between Day and Gtc.
            form.tif = form.tif == OrderTif::Day ? OrderTif::Gtc : OrderTif::Day;
            return;
        default:
            return;
    }
}

void handle_order_entry_key(App& app, const KeyEvent& key) {
    auto& form = app.order_form;
    // Esc and Enter return at once; every other key breaks out to the price refill at the end.
    switch (key.code.key) {
        case Key::Esc:
            app.mode = UiMode::Main;
            return;
        case Key::Enter:
            submit(app);
            return;
        case Key::Tab:
            // Tab with Shift walks backwards, as BackTab does.
            move_focus(app, key.mods.contains(Modifiers::SHIFT));
            break;
        case Key::BackTab:
            move_focus(app, true);
            break;
        case Key::Left:
        case Key::Right:
            toggle_order_field(app);
            break;
        case Key::Char:
            if (key.mods.contains(Modifiers::CONTROL)) break;  // Ctrl+letter types nothing
            // Space flips a toggle field; on a text field it goes to type_char, where the symbol
            // keeps it and the number fields drop it.
            if (key.code.ch == U' ' && is_toggle(form.focus))
                toggle_order_field(app);
            else
                type_char(form, key.code.ch);
            break;
        case Key::Backspace:
            erase_char(form);
            break;
        default:
            break;
    }
    // The trader's own price, emptied too, is the one sent: a quote written
    // into it would turn a typed 150 into 187.150.
    if (form.price.empty() && !form.price_edited && !form.symbol.empty()) prefill_price(app);
}

}  // namespace velquor
