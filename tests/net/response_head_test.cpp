// A response head read line by line, as curl hands the lines over.
#include "response_head.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velquor::net {
namespace {

using namespace std::string_literals;

// Each case feeds its lines in order into one fresh ResponseHead, then checks status, headers and
// done together. A later status line starts the head over: in the interim case the 100 head with
// X-Interim is dropped once the 201 line arrives, which leaves status 201 and only Location.
TEST(ResponseHead, LinesMakeTheFinalHead) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int status;
        // Compared as a whole, so header order and the spelling of each name both count; the
        // repeated-header case keeps "set-cookie" in lower case, as it was sent.
        HttpHeaders headers;
        // True only after the blank line that ends a non-interim head; lines after it, such as
        // trailers, change nothing.
        bool done;
    };
    // The hostile case builds its cookie line with the s suffix so the NUL inside it stays in the
    // string; as a plain literal the string would end at the NUL.
    const std::vector<Case> cases = {
        {"plain",
         {"HTTP/1.1 200 OK\r\n", "Content-Type: text/html\r\n", "Set-Cookie: a=1\r\n", "\r\n"},
         200,
         {{"Content-Type", "text/html"}, {"Set-Cookie", "a=1"}},
         true},
        {"an interim answer is replaced",
         {"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "Location: /o/1\r\n",
          "\r\n"},
         201,
         {{"Location", "/o/1"}},
         true},
        {"an interim head alone is not the end", {"HTTP/1.1 100 Continue\r\n", "\r\n"}, 100, {}, false},
        {"blanks around names and values go, the value's inner ones stay",
         {"HTTP/1.1 302 Found\r\n", "Location \t:\t/a b \r\n", "\r\n"},
         302,
         {{"Location", "/a b"}},
         true},
        {"a folded line continues the value before it",
         {"HTTP/1.1 200 OK\r\n", "X-Long: one\r\n", "\t two\r\n", "\r\n"},
         200,
         {{"X-Long", "one two"}},
         true},
        {"a line without a colon is no header",
         {"HTTP/1.1 200 OK\r\n", "garbage\r\n", "A: 1\r\n", "\r\n"},
         200,
         {{"A", "1"}},
         true},
        {"trailers after the head are not its headers",
         {"HTTP/1.1 200 OK\r\n", "A: 1\r\n", "\r\n", "X-Trailer: t\r\n", "\r\n"},
         200,
         {{"A", "1"}},
         true},
        {"a repeated header keeps both, in order",
         {"HTTP/1.1 404 Not Found\r\n", "Set-Cookie: a=1\r\n", "set-cookie: b=2\r\n", "\r\n"},
         404,
         {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}},
         true},
        // What a hostile server may send.
        {"CR, LF and NUL inside a value are blanks",
         {"HTTP/1.1 200 OK\r\n", "Set-Cookie: a=b\rInjected: x\0y\r\n"s, "X: 1\r\n", " two\rthree\r\n",
          "\r\n"},
         200,
         {{"Set-Cookie", "a=b Injected: x y"}, {"X", "1 two three"}},
         true},
        {"a name that is no token makes no header",
         {"HTTP/1.1 200 OK\r\n", "Set-Cookie\r: a=1\r\n", ": empty\r\n", "Bad Name: x\r\n", "(x): y\r\n",
          "\xC3\xA9: z\r\n", "Ok-Name_1.2~: v\r\n", "\r\n"},
         200,
         {{"Ok-Name_1.2~", "v"}},
         true},
        {"a blank-led line before the first header is dropped",
         {"HTTP/1.1 200 OK\r\n", " Location: /x\r\n", "A: 1\r\n", "\r\n"},
         200,
         {{"A", "1"}},
         true},
        {"HTTP/2 status line", {"HTTP/2 204\r\n", "\r\n"}, 204, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHead head;
        for (const auto& line : c.lines) read_head_line(head, line);
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.headers, c.headers);
        EXPECT_EQ(head.done, c.done);
    }
}

// A status counts only as exactly three digits after the version. A sign, a fourth digit, a
// missing digit, a letter or no code at all leave 0, while any three digits pass, so 999 stays
// 999.
TEST(ResponseHead, StatusIsThreeDigitsOrNone) {
    const std::pair<const char*, int> cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200}, {"HTTP/1.1 404\r\n", 404},   {"HTTP/1.0 999 x\r\n", 999},
        {"HTTP/1.1 -12 x\r\n", 0},    {"HTTP/1.1 +20 x\r\n", 0},  {"HTTP/1.1 2000 x\r\n", 0},
        {"HTTP/1.1 20\r\n", 0},       {"HTTP/1.1 2x0 x\r\n", 0},  {"HTTP/1.1\r\n", 0},
    };
    for (const auto& [line, status] : cases) {
        ResponseHead head;
        read_head_line(head, line);
        EXPECT_EQ(head.status, status) << line;
        // The blank line finishes the head only for a status of 200 or more, so the lines whose
        // status fell to 0 never set done.
        read_head_line(head, "\r\n");
        EXPECT_EQ(head.done, status >= 200) << line;
    }
}

}  // namespace
}  // namespace velquor::net
