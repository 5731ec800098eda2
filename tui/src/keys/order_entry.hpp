#pragma once
// The order-entry screen: one order typed by hand and sent with Enter.

#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "console/key_event.hpp"

namespace velquor {

// Opens the form for `side`, prefilled from the selected row (else the
// active symbol) and its quote; "Not connected — press c to connect" without
// a broker.
void open_order_entry(App& app, OrderSide side);

// One key press while the form is shown.
void handle_order_entry_key(App& app, const console::KeyEvent& key);

// Flips side, order type or time in force when one of them has the focus.
void toggle_order_field(App& app);

// Digits with at most one point and at least one digit ("5", ".5", "5.");
// nothing for any other text or a value out of range.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace velquor
