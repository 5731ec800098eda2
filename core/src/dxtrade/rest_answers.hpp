#pragma once
// Readers of REST answer bodies, apart from the requests that fetch them, so
// that any body can be fed to them (tests, fuzzing). The order answer's and
// the pre-check's are in order_answer.hpp, the login's in auth/login.hpp.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquor/broker.hpp"
#include "velquor/broker_error.hpp"

namespace velquor {

// The symbol search's answer: its suggestions in order (none when the root or
// its list is missing); Io "Failed to read JSON: {}" otherwise.
Result<std::vector<SymbolMatch>> read_symbol_matches(std::string_view body);

// A short-locate answer of a success status that still refuses: the message
// ("unknown error" when it has none) when its status is "FAILED" or "ERROR".
std::optional<std::string> short_locate_refusal(std::string_view body);

// A short-locate answer of an error status: "REJECTED: {}" with its
// non-empty top-level "message", else "error"; nothing without either.
std::optional<std::string> short_locate_rejection(std::string_view body);

}  // namespace velquor
