#pragma once
// Writes a frame's bytes to a file descriptor (the console's standard output).

#include "console/console_error.hpp"
#include "ui/byte_sink.hpp"

namespace velquor::console {

class FdSink final : public ui::ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    ui::IoResult write(std::string_view bytes) override;

private:
    int fd_;
};

}  // namespace velquor::console
