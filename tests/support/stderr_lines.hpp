#pragma once
// Captured standard error as lines, so tests compare log lines without
// their time stamps.

#include <regex>
#include <string>
#include <vector>

namespace velquor::testing {

// Lines of captured standard error, time stamps of log lines removed.
inline std::vector<std::string> stderr_lines(const std::string& text) {
    static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        out.push_back(std::regex_replace(text.substr(start, end - start), stamp, ""));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace velquor::testing
