#pragma once
// Number texts: the ways this program prints a double (the first two use
// the shortest digits that read back to the same value, std::to_chars), and
// the size of a decimal text too large or too small for a double.

#include <string>
#include <string_view>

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

// The digits after the point in the shortest round-trip decimal of `v`:
// 187.27 -> 2, 1.08345 -> 5, 187.0 -> 0, 1.5e-7 -> 8; 0 for NaN and
// infinities.
int decimal_places(double v);

// `v` rounded to `places` digits after the point (as "{:.Nf}" rounds it),
// as the double nearest that decimal, so that its shortest text is the
// decimal itself: 187.27 + 0.05 (187.32000000000002) at 2 places -> 187.32.
// NaN and infinities come back as they are; a zero comes back unsigned.
double round_to_places(double v, int places);

// The power of ten of the first significant digit of an unsigned decimal
// number text ("0.0012e-330", "123e400"), roughly: tells a number too large
// for a double from one too small once std::from_chars has called it out of
// range. The text is the caller's to check; exponents saturate.
long long decimal_exponent(std::string_view number);

}  // namespace velquor
