#pragma once
// Where the terminal's bytes go: the console, or a string in tests.

#include <velquor/expected.hpp>

#include <string>
#include <string_view>

namespace velquor::ui {

struct IoError {
    std::string message;
    const std::string& display() const { return message; }
};

using IoResult = velquor::Expected<void, IoError>;

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all bytes or fails.
    virtual IoResult write(std::string_view bytes) = 0;
};

class StringSink final : public ByteSink {
public:
    IoResult write(std::string_view b) override {
        bytes.append(b);
        return {};
    }
    std::string bytes;
};

}  // namespace velquor::ui
