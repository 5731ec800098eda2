#pragma once

#include <string>
#include <string_view>

namespace velquor {

// The name shown for a TWS security-type code: "STK" -> "Stock", ...; a code
// outside the table as Other("CODE"), with '"' and '\' escaped by a backslash
// and control characters as \u{XX}.
std::string security_type_name(std::string_view code);

}  // namespace velquor
