#pragma once
// Helpers of the push-message tests: one message decoded by both roads a
// message can take (the parsed envelope through decode_push_message, and the
// frame text through parse_push_frame, which reads common kinds straight
// from the text), frames with length prefixes, and fixture files.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "velquor/dxtrade/push/push_decode.hpp"
#include "velquor/dxtrade/push/push_frame.hpp"

namespace velquor::push_test {

// Length in UTF-16 code units, as the server counts a Java string.
inline std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// "<length>|<message>" for each message, concatenated.
inline std::string frame_of(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) out += std::to_string(utf16_length(m)) + "|" + m;
    return out;
}

inline std::string envelope_text(std::string_view type, std::string_view body, const nlohmann::json& account) {
    std::string out = R"({"type":)" + nlohmann::json(std::string(type)).dump();
    if (!account.is_null()) out += R"(,"accountId":)" + account.dump();
    if (!body.empty()) out += R"(,"body":)" + std::string(body);
    return out + "}";
}

// The request's time of arrival is the clock's: the roads may differ in it.
inline void clear_arrival_times(PushEvent& e) {
    if (auto* u = std::get_if<push_events::ShortLocateUpdate>(&e)) u->request.created_at.clear();
    if (auto* o = std::get_if<push_events::ShortLocateOrders>(&e))
        for (auto& r : o->requests) r.created_at.clear();
}

// Decodes one message of `type` with the body text `body` ("" for none) by
// both roads, expects them to agree, and returns the push event.
inline PushEvent decode(std::string_view type, std::string_view body, const nlohmann::json& account = nullptr) {
    WsEnvelope envelope{std::string(type), account, body.empty() ? nlohmann::json() : nlohmann::json::parse(body)};
    PushEvent by_value = decode_push_message(envelope);

    PushFrame frame = parse_push_frame(frame_of({envelope_text(type, body, account)}));
    EXPECT_FALSE(frame.tracking_id);
    EXPECT_EQ(frame.events.size(), 1u) << body;
    if (frame.events.size() == 1) {
        PushEvent a = by_value, b = frame.events[0];
        clear_arrival_times(a);
        clear_arrival_times(b);
        EXPECT_TRUE(a == b) << "the frame parser and decode_push_message differ for " << type << " " << body;
    }
    return by_value;
}

// A copy of the payload (a default one, and a failure, for another variant).
template <class T>
T as(const PushEvent& e) {
    EXPECT_TRUE(std::holds_alternative<T>(e)) << "push event variant " << e.index();
    const T* p = std::get_if<T>(&e);
    return p ? *p : T{};
}

inline bool unhandled(const PushEvent& e) { return std::holds_alternative<push_events::Unhandled>(e); }

inline std::string read_fixture(std::string_view name) {
    const std::string path = std::string(VELQUOR_SOURCE_DIR) + "/tests/dxtrade/push/fixtures/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (!text.empty() && text.back() == '\n') text.pop_back();  // the file's own line end
    return text;
}

}  // namespace velquor::push_test
