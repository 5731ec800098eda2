#pragma once
// Captured standard error as lines, so tests compare log lines without
// their time stamps.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::testing {

// The length of the log-line time stamp `line` starts with
// ("[2024-05-06 12:30:00.123] "), or 0. Matched by hand: std::regex would
// cost every test file that includes this a few seconds of compiling.
inline std::size_t stamp_length(std::string_view line) {
    constexpr std::string_view shape = "[dddd-dd-dd dd:dd:dd.ddd] ";
    if (line.size() < shape.size()) return 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = line[i];
        if (shape[i] == 'd' ? c < '0' || c > '9' : c != shape[i]) return 0;
    }
    return shape.size();
}

// Lines of captured standard error, time stamps of log lines removed.
inline std::vector<std::string> stderr_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const std::string_view line = std::string_view(text).substr(start, end - start);
        out.emplace_back(line.substr(stamp_length(line)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace velquor::testing
