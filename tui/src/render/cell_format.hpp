#pragma once
// How the screen prints numbers, prices, P&L and times in its cells.

#include <optional>
#include <string>
#include <string_view>

#include "ui/style.hpp"
#include "velquor/model/records.hpp"

namespace velquor::render {

// `digits` places after the point; NaN and infinities read "NaN", "inf",
// "-inf" like the program's other number texts.
std::string fixed_text(double value, int digits);

struct CellText {
    std::string text;
    ui::Color color = ui::Color::Reset;
    friend bool operator==(const CellText&, const CellText&) = default;
};

// Two decimals, Green from 0 up and Red below (NaN too); "--" in DarkGray
// when absent.
CellText pnl_cell(const std::optional<double>& value);

// Two decimals; "--" when absent.
std::string price_cell(const std::optional<double>& value);

// A Qty cell: as many decimals as the quantity has, at least one and at
// most eight (rounded there): 100 -> "100.0", 52.5 -> "52.5",
// 0.000001 -> "0.000001", 1.23456789 -> "1.23456789".
std::string quantity_text(double value);

// Realised P&L of the orders table: "+" from 0 up, empty without a value.
std::string signed_pnl_text(const std::optional<double>& value);

// The text on one row: each run of line breaks and tabs, with the blanks
// that indent what follows it, becomes one blank, so a pretty-printed server
// answer inside an error reads as a line. Everything else stays as it is.
std::string one_line_text(std::string_view text);

// `transactionTime`, else `issueTime`, else "--"; a full date-time text
// (19 bytes or more) shows only its clock part.
std::string order_time_cell(const Order& order);

}  // namespace velquor::render
