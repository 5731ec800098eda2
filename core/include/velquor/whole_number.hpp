#pragma once
// Doubles to whole numbers without undefined behaviour.

#include <cmath>
#include <cstdint>
#include <limits>

namespace velquor {

// Truncates toward zero and saturates at the signed 64-bit limits; NaN gives 0.
inline std::int64_t whole_number(double v) {
    if (std::isnan(v)) return 0;
    constexpr double limit = 0x1p63;  // 2^63, the first value past the signed range
    if (v >= limit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

}  // namespace velquor
