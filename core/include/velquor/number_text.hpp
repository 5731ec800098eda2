#pragma once
// The ways this program prints a double as text. The first two use the
// shortest digits that read back to the same value (std::to_chars).

#include <string>

namespace velquor {

// JSON form (string_or_number, raw JSON texts): always a point or an exponent;
// 1.0 -> "1.0", 0.00001 -> "0.00001", 1e16 -> "1e+16", 1.5e-7 -> "1.5e-7".
// Plain notation while the leading digit's decimal exponent is in [-5, 15].
std::string json_float_text(double v);

// Diagnostic form ([state] lines): 1.0 -> "1.0", 1e16 -> "1e16", 1.5e-5 ->
// "1.5e-5"; exponent form when 0 < |v| < 1e-4 or |v| >= 1e16; "NaN", "inf", "-inf".
std::string debug_float_text(double v);

// Screen form (prices, quantities, hotkey texts): exactly `digits` places
// after the point, correctly rounded like "{:.2f}"; "NaN", "inf", "-inf"
// where there are no digits to show.
std::string fixed_float_text(double v, int digits);

}  // namespace velquor
