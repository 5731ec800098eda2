#include "keys/wire_numbers.hpp"

#include <limits>

namespace velquor::keys {
namespace {

// Leading zeros and the zeros that end the text are no significant digits:
// "0.00150" has two, "1500" two as well (the range check decides on size).
std::size_t significant_digits(std::string_view text) {
    std::size_t counted = 0;  // digits from the first non-zero one on
    std::size_t significant = 0;  // of them, up to the last non-zero one
    for (char c : text) {
        if (c < '0' || c > '9' || (c == '0' && counted == 0)) continue;
        ++counted;
        if (c != '0') significant = counted;
    }
    return significant;
}

}  // namespace

bool wire_carries_exactly(std::string_view broker_name, std::string_view text, double value) {
    if (significant_digits(text) > 15) return false;
    if (broker_name == "dxtrade") return value >= 1e-5 && value < 1e16;
    return value >= std::numeric_limits<double>::min() && value < std::numeric_limits<double>::max();
}

}  // namespace velquor::keys
