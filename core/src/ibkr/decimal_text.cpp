/*
 * Parses an optionally signed decimal text into a double. It accepts the words inf, infinity and
 * nan in any case, rejects anything outside a strict digits, point and exponent grammar, and turns
 * out-of-range magnitudes into infinity or zero instead of failing. parse_decimal_text strips the
 * sign, checks for the words, validates the rest with is_decimal, then hands it to
 * std::from_chars. leading_exponent is consulted only when from_chars reports result_out_of_range,
 * to tell which way the value overflowed.
 */
#include "velquor/ibkr/decimal_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace velquor {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only the text is lowered, so the word must be passed in lower case: "INF" matches "inf", but a
// word containing capitals never matches anything.
bool equals_word(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// Checks the grammar that std::from_chars does not enforce on its own.
bool is_decimal(std::string_view s) {
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "."
    // alone fails.
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // No sign is accepted here because the caller strips it first, so inputs such as "+-1" or
    // "1e5x" fail.
    return i == s.size();
}

// Decimal exponent of the leading non-zero digit of a text that passed
// is_decimal and holds one (an out-of-range text always does).
long long leading_exponent(std::string_view s) {
    auto e = s.find_first_of("eE");
    std::string_view mantissa = s.substr(0, e);
    long long exp = 0;
    if (e != std::string_view::npos) {
        std::string_view t = s.substr(e + 1);
        bool neg = !t.empty() && t.front() == '-';
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
        // The cap keeps a very long exponent from overflowing long long, and a capped exponent
        // still points the right way.
        for (char c : t) exp = std::min<long long>(exp * 10 + (c - '0'), 1'000'000'000LL);
        if (neg) exp = -exp;
    }
    auto point = mantissa.find('.');
    if (point == std::string_view::npos) point = mantissa.size();
    auto first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;
    // For "123.4", point is 3 and first is 0, giving 2 (1.234e2). For "0.005", point is 1 and
    // first is 4, giving -3 (5e-3).
    long long lead = first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
    return lead + exp;
}

}  // namespace

std::optional<double> parse_decimal_text(std::string_view text) {
    bool negative = false;
    std::string_view s = text;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (equals_word(s, "inf") || equals_word(s, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // The sign is dropped for NaN, so "-nan" also gives a quiet NaN.
    if (equals_word(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (!is_decimal(s)) return std::nullopt;
    double v = 0.0;
    // std::from_chars does not accept a leading '+', which is one reason the sign was stripped
    // above.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // For example, "1e400" has leading exponent 400 and becomes infinity, while "1e-400" has -400
    // and becomes 0.0; the sign is applied afterwards.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large is an infinity; too small for a double is zero.
        v = leading_exponent(s) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    // Negating after parsing means "-0" and "-1e-400" both give -0.0.
    return negative ? -v : v;
}

}  // namespace velquor
