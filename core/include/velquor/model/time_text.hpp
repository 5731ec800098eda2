#pragma once
// Server times (Unix epoch milliseconds) as the text times of the records.

#include <cstdint>
#include <string>

namespace velquor {

// "%Y-%m-%dT%H:%M:%SZ" in UTC of the whole seconds (truncated toward zero).
// The empty text for a negative time that is not a whole number of seconds,
// and for a day outside the calendar range of the date library (years
// -32767 to 32767).
std::string format_epoch_ms(std::int64_t ms);

}  // namespace velquor
