#pragma once
// TWS vocabulary -> the model's records. Pure functions; none fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "velquor/ibkr/tws/records.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// Account-summary values by tag, as the IBKR back-end collects them.
using AccountSummary = std::unordered_map<std::string, double>;

// `status` is the order-status record of the same order, when there is one.
Order order_from_ib(const tws::OpenOrder& open, const tws::OrderStatus* status = nullptr);

// "Submitted" -> "WORKING", ...; any text outside the table unchanged.
std::string map_ib_status(std::string_view status);

// Paper exactly when the id begins with "DU"; currency always "USD".
Account account_from_ib_id(std::string_view id);

// The value under exactly `tag`, or nothing.
std::optional<double> summary_lookup(const AccountSummary& summary, std::string_view tag);

std::string int_to_text(std::int32_t value);

// The text form of a value that has one (texts come back unchanged).
inline std::string display_to_text(std::string_view text) { return std::string(text); }
template <class T>
    requires(!std::is_convertible_v<const T&, std::string_view>)
std::string display_to_text(const T& value) {
    return fmt::to_string(value);
}

}  // namespace velquor
