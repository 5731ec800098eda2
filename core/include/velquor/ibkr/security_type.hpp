#pragma once

#include <string>
#include <string_view>

namespace velquor {

// The name shown for a TWS security-type code: "STK" -> "Stock", ...; a code
// outside the table as Other("CODE") with the code in the plain_quoted form
// (text_escape.hpp).
std::string security_type_name(std::string_view code);

}  // namespace velquor
