// A hostile server's byte stream against the client side: the handshake
// answer's head, then frames cut into reads of varying size, with sends
// mixed in. Checks what the client promises: whole messages within the
// limit, text that is valid UTF-8, close codes in range, masked whole frames
// going out, and a broken stream that stays broken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velquor/net/websocket_codec.hpp"
#include "velquor/net/websocket_handshake.hpp"
#include "velquor/utf8.hpp"

namespace {

using namespace velquor::net;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Every frame the client wrote is whole and masked.
void check_output(std::string_view out) {
    while (!out.empty()) {
        check(out.size() >= 2);
        auto b = [&](std::size_t i) { return static_cast<unsigned char>(out[i]); };
        check((b(1) & 0x80) != 0);
        std::uint64_t len = b(1) & 0x7F;
        std::size_t pos = 2;
        if (len == 126) {
            check(out.size() >= 4);
            len = (std::uint64_t{b(2)} << 8) | b(3);
            pos = 4;
        } else if (len == 127) {
            check(out.size() >= 10);
            len = 0;
            for (std::size_t i = 0; i < 8; ++i) len = (len << 8) | b(2 + i);
            pos = 10;
        }
        pos += 4;
        check(out.size() >= pos && out.size() - pos >= len);
        out.remove_prefix(pos + static_cast<std::size_t>(len));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t cuts = data[1];
    std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    if (mode & 1) {
        // The answer to the opening handshake comes first.
        auto end = find_answer_end(stream.substr(0, kWsMaxAnswerHead));
        if (!end) {
            (void)parse_ws_answer(stream);
            return 0;
        }
        auto answer = parse_ws_answer(stream.substr(0, *end));
        if (answer) {
            (void)check_ws_answer(*answer, "dGhlIHNhbXBsZSBub25jZQ==");
            (void)is_redirect(*answer);
            for (char c : answer->reason) check(c >= 0x20 && c < 0x7F);
        }
        stream.remove_prefix(*end);
    }

    // The real limit now and then; a small one keeps most runs fast.
    const std::size_t limit = (mode & 2) ? kWsMaxMessage : 4096;
    WsClientCodec codec(limit);
    std::size_t chunk = 1 + (cuts % 64);
    bool failed = false;
    std::size_t step = 0;
    while (!stream.empty()) {
        std::size_t n = chunk < stream.size() ? chunk : stream.size();
        const bool was_broken = failed;
        auto r = codec.receive(stream.substr(0, n));
        stream.remove_prefix(n);
        if (was_broken) check(!r);  // a broken stream stays broken
        failed = failed || !r;
        while (auto m = codec.next_message()) {
            check(!was_broken);  // and makes no message after the fault
            check(m->payload.size() <= limit);
            if (m->kind == WsMessageKind::Text) check(velquor::is_valid_utf8(m->payload));
            if (m->kind == WsMessageKind::Ping || m->kind == WsMessageKind::Pong) check(m->payload.size() <= 125);
            if (m->close_code) check(*m->close_code >= 1000 && *m->close_code <= 4999);
        }
        // Sends between reads, as the reader's keepalive and pongs do.
        if ((mode >> 2) & (1u << (step % 6))) (void)codec.send(WsMessageKind::Text, "X");
        if ((mode & 0x80) && step % 3 == 0) (void)codec.send_close();
        check_output(codec.output());
        codec.output().clear();
        chunk = 1 + ((chunk * 31 + cuts + step) % 257);
        ++step;
    }
    return 0;
}
