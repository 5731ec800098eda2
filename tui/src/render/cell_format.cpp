/*
 * Formats the figures in table cells and metrics. Prices and P&L get two decimals, with "--" when
 * absent. Quantities get trimmed decimals, P&L can take an explicit sign, error text is flattened
 * to one row, and order times show only the clock part.
 */
#include "render/cell_format.hpp"

#include <algorithm>
#include <cmath>

#include "velquor/number_text.hpp"

namespace velquor::render {

std::string fixed_text(double value, int digits) { return fixed_float_text(value, digits); }

CellText pnl_cell(const std::optional<double>& value) {
    if (!value) return {"--", ui::Color::DarkGray};
    // NaN fails the >= 0 test, so it is shown in Red.
    return {fixed_text(*value, 2), *value >= 0 ? ui::Color::Green : ui::Color::Red};
}

std::string price_cell(const std::optional<double>& value) {
    return value ? fixed_text(*value, 2) : std::string("--");
}

std::string quantity_text(double value) {
    std::string text = fixed_text(value, 8);
    const auto point = text.find('.');
    if (point == std::string::npos) return text;  // "NaN", "inf"
    const auto last = text.find_last_not_of('0');
    // For 100 the text is "100.00000000". Here last is the point itself (index 3), max(3, 4) is 4,
    // and erasing from 5 leaves "100.0". For 52.5, last is 3, so the result is "52.5".
    text.erase(std::max(last, point + 1) + 1);
    return text;
}

std::string signed_pnl_text(const std::optional<double>& value) {
    if (!value) return {};
    // NaN takes this branch too, so it reads "NaN" with no "+".
    if (*value < 0 || std::isnan(*value)) return fixed_text(*value, 2);
    std::string out = "+";
    // Adding +0.0 turns -0.0 into 0.0, so no "+-0.00".
    out += fixed_text(*value + 0.0, 2);
    return out;
}

std::string one_line_text(std::string_view text) {
    const auto is_break = [](char c) { return c == '\r' || c == '\n' || c == '\t'; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!is_break(text[i])) {
            out += text[i++];
            continue;
        }
        while (i < text.size() && (is_break(text[i]) || text[i] == ' ')) ++i;
        out += ' ';
    }
    return out;
}

std::string order_time_cell(const Order& order) {
    // The transaction time wins whenever it is present, even if an issue time exists as well.
    const std::optional<std::string>& t = order.transactionTime ? order.transactionTime : order.issueTime;
    if (!t) return "--";
    // Bytes 11..18 of "%Y-%m-%dT%H:%M:%SZ"; a cut through a multi-byte
    // character becomes replacement characters when drawn.
    if (t->size() >= 19) return t->substr(11, 8);
    return *t;
}

}  // namespace velquor::render
