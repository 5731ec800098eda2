#pragma once
// The head of an HTTP response as curl hands it over, one line at a time:
// status lines, header lines, folded continuation lines and the blank line
// that ends a head. Interim (1xx) heads are replaced by the final one;
// trailers after the final head are ignored. A line whose name is no token
// is no header; CR, LF and NUL inside a value are read as blanks.

#include <string_view>

#include "velquor/net/http_agent.hpp"

namespace velquor::net {

struct ResponseHead {
    int status = 0;        // of the last status line; 0 when it had none
    HttpHeaders headers;   // of the last head, in wire order, repeats kept
    bool done = false;     // the final (status 200 and above) head has ended
};

// Takes one line, its line break included or not.
void read_head_line(ResponseHead& head, std::string_view line);

}  // namespace velquor::net
