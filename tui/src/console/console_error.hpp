#pragma once
// Errors of the console layer carry one display text, e.g. "tcsetattr: Bad file descriptor".

#include "ui/byte_sink.hpp"

#include <velquor/expected.hpp>

namespace velquor::console {

using ConsoleError = ui::IoError;

template <class T>
using ConsoleResult = velquor::Expected<T, ConsoleError>;

// "{what}: {strerror(err)}"
ConsoleError errno_error(const char* what, int err);

}  // namespace velquor::console
