#pragma once

#include <string>

#include "velquor/dxtrade/auth/cookie_jar.hpp"

namespace velquor {

// The names in the jar's Cookie header as a quoted list, ["a", "b"]: the
// header split at "; ", each piece up to its first '='. An empty jar gives
// [""]. Values never appear.
std::string cookie_keys_text(const CookieMap& jar);

}  // namespace velquor
