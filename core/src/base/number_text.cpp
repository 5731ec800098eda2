/*
 * Formats doubles as text and reads decimal facts from numbers. The JSON and debug styles first
 * reduce a finite, non-zero value with shortest_digits to its shortest round-trip digits and
 * leading exponent. They then lay these out in plain or exponent form, differing in where they
 * switch and whether a plus sign is written. The fixed-text and rounding helpers use to_chars'
 * fixed form instead.
 */
#include "velquor/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velquor {
namespace {

// Shortest round-trip digits of a finite, non-zero |v| and the decimal
// exponent of the leading digit: 1234.5 -> {"12345", 3}.
struct Digits {
    std::string digits;
    int exponent;
};

// Scientific to_chars of |v|: 1234.5 gives "1.2345e+03". The digits before the 'e', with the point
// dropped, give "12345", and atoi of "+03" gives 3.
Digits shortest_digits(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    (void)ec;  // 64 bytes always suffice for a double
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    auto e = s.find('e');
    Digits d;
    for (char c : s.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    d.exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
    return d;
}

// There are three cases. {"15", -3} gives "0.0015". {"12", 3} pads zeros to get "1200.0".
// {"12345", 3} puts the point inside the digits: "1234.5".
std::string plain_layout(const Digits& d) {
    std::string out;
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent < 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else if (d.exponent + 1 >= n) {
        out = d.digits;
        out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
        out += ".0";
    } else {
        out = d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    }
    return out;
}

// The first digit, then the remaining digits after a point, then the exponent: {"15", 20} gives
// "1.5e+20" with plus_sign and "1.5e20" without.
std::string exponent_layout(const Digits& d, bool plus_sign) {
    std::string out(1, d.digits[0]);
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    if (d.exponent < 0)
        out += '-';
    else if (plus_sign)
        out += '+';
    out += std::to_string(std::abs(d.exponent));
    return out;
}

}  // namespace

std::string json_float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string sign = std::signbit(v) ? "-" : "";
    if (v == 0) return sign + "0.0";
    Digits d = shortest_digits(v);
    // Leading exponents from -5 to 15 stay plain. 0.00001 gives "0.00001", 0.000001 gives "1e-6",
    // and 1e16 gives "1e+16".
    if (d.exponent < -5 || d.exponent > 15) return sign + exponent_layout(d, true);
    return sign + plain_layout(d);
}

std::string debug_float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string sign = std::signbit(v) ? "-" : "";
    if (v == 0) return sign + "0.0";
    const double a = std::fabs(v);
    Digits d = shortest_digits(v);
    // Switches by magnitude instead and writes no plus sign: 0.00001 gives "1e-5" here, while
    // 0.0001 stays plain.
    if (a < 1e-4 || a >= 1e16) return sign + exponent_layout(d, false);
    return sign + plain_layout(d);
}

std::string fixed_float_text(double v, int digits) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    digits = std::clamp(digits, 0, 17);
    char buf[400];  // the longest fixed form of a double has 309 digits before the point
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    (void)ec;  // the buffer always suffices
    return std::string(buf, end);
}

int decimal_places(double v) {
    if (!std::isfinite(v) || v == 0) return 0;
    const Digits d = shortest_digits(v);
    // Counts the digits after the point in the shortest form. 0.125 is {"125", -1}, giving 3 - 1 +
    // 1 = 3 places. 1200 is {"12", 3}, giving max(0, -2) = 0.
    return std::max(0, static_cast<int>(d.digits.size()) - 1 - d.exponent);
}

double round_to_places(double v, int places) {
    if (!std::isfinite(v)) return v;
    // The smallest subnormal's shortest text has 324 places; none has more than 341.
    places = std::clamp(places, 0, 341);
    char buf[700];  // 309 digits before the point, the point, the places, a sign
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
    (void)ec;  // the buffer always suffices
    double rounded = 0;
    std::from_chars(buf, end, rounded);
    return rounded == 0 ? 0.0 : rounded;  // no "-0.00" for a sum that came out a hair below zero
}

// Finds the decimal exponent of the leading significant digit in a number's text. "123.4" gives 2,
// "0.00123" gives -(2 + 1) = -3, and "1.5e10" gives 0 + 10 = 10.
long long decimal_exponent(std::string_view number) {
    int int_digits = 0, leading_fraction_zeros = 0;
    bool seen_digit = false, after_point = false;
    std::size_t i = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            after_point = true;
        } else if (!seen_digit && number[i] == '0') {
            if (after_point) ++leading_fraction_zeros;
        } else {
            seen_digit = true;
            if (!after_point) ++int_digits;
        }
    }
    long long exponent = 0;
    if (i < number.size()) {
        std::string_view e = number.substr(i + 1);
        const bool negative = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
        // The exponent digits are capped at 1e9 while they accumulate, so a very long exponent
        // cannot overflow long long.
        for (char c : e) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    return exponent + (int_digits > 0 ? int_digits - 1 : -(leading_fraction_zeros + 1));
}

}  // namespace velquor
