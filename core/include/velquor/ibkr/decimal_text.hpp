#pragma once
// The decimal-number texts TWS sends in account-summary values and contract
// multipliers.

#include <optional>
#include <string_view>

namespace velquor {

// The whole text must be a decimal number: an optional "+" or "-", digits
// with an optional point (at least one digit in all), an optional exponent
// ("e" or "E", optional sign, digits); or the words "inf", "infinity" and
// "nan" in any letter case with an optional sign. Nothing else parses: no
// blanks, no thousands separators, no "nan(...)", no hexadecimal. A value too
// large for a double reads as an infinity of its sign.
std::optional<double> parse_decimal_text(std::string_view text);

}  // namespace velquor
