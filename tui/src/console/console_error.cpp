/*
 * Builds a console error from a failed call's name and errno's message.
 */
#include "console/console_error.hpp"

#include <cstring>
#include <string>

namespace velquor::console {

ConsoleError errno_error(const char* what, int err) {
    return ConsoleError{std::string(what) + ": " + std::strerror(err)};
}

}  // namespace velquor::console
