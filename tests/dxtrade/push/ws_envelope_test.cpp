/*
 * Checks read_ws_envelope, which splits one WebSocket text frame into type, accountId and body. A
 * frame is either an object holding those keys in any order or an array [type, accountId, body] of
 * one to three items. An absent or null accountId or body comes back as null JSON, and only the
 * type must be text. Anything else yields no envelope, including duplicated envelope keys,
 * trailing text and malformed JSON or UTF-8.
 */
#include "velquor/dxtrade/push/ws_envelope.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

using nlohmann::json;

// Unknown keys are skipped even when repeated, and whitespace around the frame is allowed. An
// empty type is accepted, and escapes in the type are decoded.
TEST(WsEnvelope, Forms) {
    struct Case {
        const char* text;
        WsEnvelope expected;
    } cases[] = {
        {R"({"type":"ORDERS","accountId":5005,"body":[]})", {"ORDERS", json(5005), json::array()}},
        {R"({"body":{"a":1},"type":"QUOTE"})", {"QUOTE", json(), json::parse(R"({"a":1})")}},
        {R"({"accountId":"default:demo","type":"X","extra":{"deep":[1,{"x":null}]},"extra":7})",
         {"X", json("default:demo"), json()}},
        {" \t\r\n{\"type\":\"T\"} \n\r\t", {"T", json(), json()}},
        {R"({"type":"","body":null,"accountId":null})", {"", json(), json()}},
        {R"(["ORDERS"])", {"ORDERS", json(), json()}},
        {R"(["ORDERS", 5005])", {"ORDERS", json(5005), json()}},
        {R"([ "ORDERS" , null , [ {"a" : "b|c"} ] ])", {"ORDERS", json(), json::parse(R"([{"a":"b|c"}])")}},
        // Inside the body a repeated key keeps its last value, as in any parsed message.
        {R"({"type":"T","body":{"k":1,"k":2}})", {"T", json(), json::parse(R"({"k":2})")}},
        {R"({"type":"\u0041\"B"})", {"A\"B", json(), json()}},
    };
    for (const Case& c : cases) {
        auto e = read_ws_envelope(c.text);
        ASSERT_TRUE(e) << c.text;
        EXPECT_EQ(*e, c.expected) << c.text;
    }
}

// Duplicate type, body or accountId keys fail even when their values match. A raw newline inside a
// string fails, and so does a trailing comma.
TEST(WsEnvelope, TextsThatAreNoEnvelope) {
    const char* texts[] = {
        "",
        "   ",
        "X",
        "0ee6d4a6-5c9e-4a5b-9d3a-2f1e0c7b8a91",
        R"("ORDERS")",
        "5005",
        "true",
        "null",
        R"({})",
        R"({"body":[]})",
        R"({"type":5})",
        R"({"type":null})",
        R"({"type":["ORDERS"]})",
        R"({"type":"A","type":"B"})",
        R"({"type":"A","body":1,"body":2})",
        R"({"type":"A","accountId":1,"accountId":1})",
        R"({"type":"ORDERS"} x)",
        R"({"type":"ORDERS"}{"type":"ORDERS"})",
        R"({"type":"ORDERS"}123)",
        R"({"type":"ORDERS","body":[})",
        R"({"type":"ORDERS","other":tru})",
        R"({"type":"ORDERS",})",
        R"({"type":"ORD)",
        "{\"type\":\"\xff\"}",
        "{\"type\":\"a\nb\"}",
        R"([])",
        R"([5])",
        R"([null])",
        R"(["A", 1, 2, 3])",
        R"(["A", 1, 2,])",
    };
    for (const char* text : texts) EXPECT_FALSE(read_ws_envelope(text)) << text;
}

// A body nested 200 arrays deep is refused while 100 levels are read, so the reader's depth limit
// lies between those counts.
TEST(WsEnvelope, NestingBeyondTheReadersLimitIsNoEnvelope) {
    const std::string deep = R"({"type":"T","body":)" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_FALSE(read_ws_envelope(deep));
    const std::string fine = R"({"type":"T","body":)" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_TRUE(read_ws_envelope(fine));
}

}  // namespace
}  // namespace velquor
