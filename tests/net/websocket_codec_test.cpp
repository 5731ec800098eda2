#include "velquor/net/websocket_codec.hpp"

#include <gtest/gtest.h>

#include "fakes/ws_server.hpp"

namespace velquor::net {
namespace {

using fake::WsSession;

std::string frame(std::uint8_t opcode, std::string_view payload, bool fin = true) {
    return WsSession::frame(opcode, payload, fin);
}

std::string close_payload(std::uint16_t code, std::string_view reason) {
    std::string p{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return p + std::string(reason);
}

// A frame as the client wrote it, unmasked.
struct ClientFrame {
    bool fin;
    int opcode;
    bool masked;
    std::string mask;
    std::string payload;
};

std::vector<ClientFrame> client_frames(std::string_view bytes) {
    std::vector<ClientFrame> out;
    while (bytes.size() >= 2) {
        auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        ClientFrame f{(b(0) & 0x80) != 0, b(0) & 0x0F, (b(1) & 0x80) != 0, {}, {}};
        std::size_t len = b(1) & 0x7F, pos = 2;
        if (len == 126) {
            len = (std::size_t{b(2)} << 8) | b(3);
            pos = 4;
        } else if (len == 127) {
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | b(2 + static_cast<std::size_t>(i));
            pos = 10;
        }
        if (f.masked) {
            f.mask = std::string(bytes.substr(pos, 4));
            pos += 4;
        }
        f.payload = std::string(bytes.substr(pos, len));
        if (f.masked)
            for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= f.mask[i % 4];
        out.push_back(f);
        bytes.remove_prefix(pos + len);
    }
    EXPECT_TRUE(bytes.empty()) << "a cut frame in the client's output";
    return out;
}

std::vector<WsMessage> drain(WsClientCodec& codec) {
    std::vector<WsMessage> out;
    while (auto m = codec.next_message()) out.push_back(std::move(*m));
    return out;
}

std::string describe(const WsMessage& m) {
    const char* kinds[] = {"text", "binary", "ping", "pong", "close"};
    std::string s = kinds[static_cast<int>(m.kind)];
    if (m.close_code) s += " " + std::to_string(*m.close_code);
    return s + ":" + (m.payload.size() > 40 ? std::to_string(m.payload.size()) + " bytes" : m.payload);
}

TEST(WsClientCodec, FramesCutAnywhereComeOutWhole) {
    const std::string big(70000, 'b');
    const std::string stream = frame(0x1, "hello") + frame(0x2, std::string("\0\x01\x02", 3)) + frame(0x9, "ping-1") +
                               frame(0x1, "frag", false) + frame(0x9, "") + frame(0x0, "ment", false) +
                               frame(0x0, "ed", true) + frame(0x1, std::string(200, 'm')) + frame(0x2, big) +
                               frame(0xA, "pong") + frame(0x1, "");
    const std::vector<std::string> expected = {
        "text:hello", std::string("binary:\0\x01\x02", 10), "ping:ping-1", "ping:", "text:fragmented",
        "text:200 bytes", "binary:70000 bytes", "pong:pong", "text:"};
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096},
                              stream.size()}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        WsClientCodec codec;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            ASSERT_TRUE(codec.receive(std::string_view(stream).substr(at, chunk)));
            for (auto& m : drain(codec)) got.push_back(describe(m));
        }
        EXPECT_EQ(got, expected);
        // Each ping was answered with its own payload, masked.
        auto out = client_frames(codec.output());
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].opcode, 0xA);
        EXPECT_TRUE(out[0].masked);
        EXPECT_EQ(out[0].payload, "ping-1");
        EXPECT_EQ(out[1].payload, "");
    }
}

TEST(WsClientCodec, CloseIsEchoedAndEndsTheStream) {
    WsClientCodec codec;
    ASSERT_TRUE(codec.receive(frame(0x1, "last") + frame(0x8, close_payload(1001, "going away")) + frame(0x1, "after")));
    auto got = drain(codec);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(describe(got[1]), "close 1001:going away");
    EXPECT_TRUE(codec.close_received());
    auto out = client_frames(codec.output());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].opcode, 0x8);
    EXPECT_EQ(out[0].payload, close_payload(1001, "going away"));

    EXPECT_TRUE(codec.receive(frame(0x1, "ignored")));
    EXPECT_FALSE(codec.next_message());
    auto sent = codec.send(WsMessageKind::Text, "X");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, NetError::Kind::Closed);
}

TEST(WsClientCodec, CloseWithoutCode) {
    for (const char* body : {"", "x"}) {  // a one-byte body counts as none
        WsClientCodec codec;
        ASSERT_TRUE(codec.receive(frame(0x8, body)));
        auto m = codec.next_message();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, WsMessageKind::Close);
        EXPECT_FALSE(m->close_code);
        EXPECT_EQ(m->payload, "");
        EXPECT_EQ(client_frames(codec.output()).at(0).payload, "");
    }
}

TEST(WsClientCodec, MessageLengthLimit) {
    struct Case {
        std::string stream;
        bool ok;
    };
    const Case cases[] = {
        {frame(0x1, std::string(100, 'a')), true},
        {frame(0x1, std::string(101, 'a')), false},
        {frame(0x1, std::string(60, 'a'), false) + frame(0x0, std::string(40, 'a')), true},
        {frame(0x1, std::string(60, 'a'), false) + frame(0x0, std::string(41, 'a')), false},
    };
    for (const auto& c : cases) {
        WsClientCodec codec(100);
        auto r = codec.receive(c.stream);
        EXPECT_EQ(static_cast<bool>(r), c.ok) << c.stream.size();
        if (c.ok) {
            ASSERT_TRUE(codec.next_message());
            continue;
        }
        EXPECT_EQ(r.error().kind, NetError::Kind::Protocol);
        EXPECT_EQ(r.error().text, "the server sent a message longer than 100 bytes");
        EXPECT_FALSE(codec.next_message());
        EXPECT_EQ(client_frames(codec.output()).at(0).payload, close_payload(1009, ""));
    }
}

TEST(WsClientCodec, SixteenMebibytesAndNotOneByteMore) {
    // Refused on the header and a first byte: nothing that large is ever held.
    std::string header = "\x81\x7f";
    const std::uint64_t over = kWsMaxMessage + 1;
    for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<char>((over >> shift) & 0xFF));
    WsClientCodec refused;
    auto r = refused.receive(header + "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "the server sent a message longer than 16777216 bytes");

    WsClientCodec codec;
    ASSERT_TRUE(codec.receive(frame(0x2, std::string(kWsMaxMessage, 'z'))));
    auto m = codec.next_message();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload.size(), kWsMaxMessage);
}

TEST(WsClientCodec, BrokenRulesFailForGood) {
    auto masked_text = [] {
        std::string f = "\x81\x82";
        f += std::string("\x01\x02\x03\x04", 4);
        f += static_cast<char>('h' ^ 1);
        f += static_cast<char>('i' ^ 2);
        return f;
    };
    struct Case {
        const char* name;
        std::string stream;
        const char* error;
        std::string close;  // the close payload the client sends back
    };
    const std::string framing = "the server broke the WebSocket framing rules";
    const std::string malformed = "the server sent a malformed WebSocket frame";
    const std::string utf8 = "the server sent text that is not valid UTF-8";
    const Case cases[] = {
        {"masked server frame", masked_text(), framing.c_str(), close_payload(1002, "")},
        {"reserved bit", "\xC1\x01x", framing.c_str(), close_payload(1002, "")},
        {"unknown opcode", frame(0x3, "x"), framing.c_str(), close_payload(1002, "")},
        {"continuation first", frame(0x0, "x"), framing.c_str(), close_payload(1002, "")},
        {"text inside a fragmented text", frame(0x1, "a", false) + frame(0x1, "b"), framing.c_str(),
         close_payload(1002, "")},
        {"fragmented ping", frame(0x9, "p", false), malformed.c_str(), ""},
        {"ping over 125 bytes", frame(0x9, std::string(126, 'p')), malformed.c_str(), ""},
        {"64-bit length with the top bit", std::string("\x82\x7f\x80\0\0\0\0\0\0\x01x", 11), malformed.c_str(), ""},
        {"close code 999", frame(0x8, close_payload(999, "")), framing.c_str(), close_payload(1002, "")},
        {"bad UTF-8", frame(0x1, "\xc3\x28"), utf8.c_str(), close_payload(1007, "")},
        {"bad UTF-8 across fragments", frame(0x1, "ok\xe2\x82", false) + frame(0x0, "\x28"), utf8.c_str(),
         close_payload(1007, "")},
        {"cut UTF-8 at the end", frame(0x1, "\xe2\x82"), utf8.c_str(), close_payload(1007, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsClientCodec codec;
        ASSERT_TRUE(codec.receive(frame(0x1, "before")));
        auto r = codec.receive(c.stream);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, NetError::Kind::Protocol);
        EXPECT_EQ(r.error().text, c.error);
        auto got = drain(codec);
        ASSERT_EQ(got.size(), 1u);  // what came before the fault is kept
        EXPECT_EQ(got[0].payload, "before");
        auto out = client_frames(codec.output());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].opcode, 0x8);
        EXPECT_EQ(out[0].payload, c.close);
        // The fault stays: nothing after it is read.
        EXPECT_FALSE(codec.receive(frame(0x1, "after")));
        EXPECT_FALSE(codec.next_message());
        ASSERT_TRUE(codec.failure());
    }
}

TEST(WsClientCodec, OutgoingFramesAreMaskedWithFreshMasks) {
    WsClientCodec codec;
    ASSERT_TRUE(codec.send(WsMessageKind::Text, "X"));
    ASSERT_TRUE(codec.send(WsMessageKind::Text, "{\"type\":\"SAVE_USER_SETTINGS\"}"));
    ASSERT_TRUE(codec.send(WsMessageKind::Ping, "p"));
    ASSERT_TRUE(codec.send(WsMessageKind::Pong, "q"));
    ASSERT_TRUE(codec.send(WsMessageKind::Binary, std::string(300, 'b')));
    auto out = client_frames(codec.output());
    ASSERT_EQ(out.size(), 5u);
    const int opcodes[] = {0x1, 0x1, 0x9, 0xA, 0x2};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(out[i].fin);
        EXPECT_TRUE(out[i].masked);
        EXPECT_EQ(out[i].opcode, opcodes[i]);
    }
    EXPECT_EQ(out[0].payload, "X");
    EXPECT_EQ(out[1].payload, "{\"type\":\"SAVE_USER_SETTINGS\"}");
    EXPECT_EQ(out[4].payload, std::string(300, 'b'));
    EXPECT_NE(out[0].mask, out[1].mask);

    auto too_long = codec.send(WsMessageKind::Ping, std::string(126, 'p'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().kind, NetError::Kind::Request);
    auto not_text = codec.send(WsMessageKind::Text, "\xff");
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().text, "a text message must be valid UTF-8");
}

TEST(WsClientCodec, OwnCloseHasNoCodeAndEndsSending) {
    WsClientCodec codec;
    ASSERT_TRUE(codec.send_close());
    auto out = client_frames(codec.output());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].opcode, 0x8);
    EXPECT_EQ(out[0].payload, "");
    EXPECT_EQ(codec.send_close().error().kind, NetError::Kind::Closed);
    EXPECT_EQ(codec.send(WsMessageKind::Text, "X").error().kind, NetError::Kind::Closed);
    // The server's answer still arrives.
    ASSERT_TRUE(codec.receive(frame(0x1, "late") + frame(0x8, "")));
    auto got = drain(codec);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].kind, WsMessageKind::Close);
}

}  // namespace
}  // namespace velquor::net
