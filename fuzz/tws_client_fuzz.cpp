// The TWS client against a hostile gateway on loopback: the handshake
// answer, and the reader loop routing messages to every kind of reply
// stream open at once. The gateway is a thread of this process that writes
// the input and then closes its side, so every run ends at the client's
// end-of-stream handling.
//
// First byte: bit 0 set, a well-formed handshake (server version from the
// upper bits) comes first, the client opens its streams, and the rest of the
// input follows; clear, the input is the whole stream, handshake answer
// included. Bit 1 set: the input is a list of payloads separated by 0xFE,
// each framed here with its length; clear, the bytes go out as they are.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "velquor/ibkr/tws/client.hpp"
#include "velquor/ibkr/tws/wire.hpp"
#include "velquor/utf8.hpp"

namespace {

using namespace velquor::tws;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_text(std::string_view s) { check(velquor::is_valid_utf8(s)); }

void check_contract(const Contract& c) {
    for (const auto* s : {&c.symbol, &c.sec_type, &c.exchange, &c.primary_exchange, &c.currency, &c.local_symbol,
                          &c.trading_class, &c.description, &c.multiplier})
        check_text(*s);
}

// What reaches the program's model and screen from each stream is text it
// keeps: all of it valid UTF-8.
struct ItemCheck {
    void operator()(const Notice& n) const {
        check_text(n.message);
        check_text(n.advanced_order_reject_json);
    }
    void operator()(const TwsError& e) const { check_text(e.message); }
    void operator()(const AccountSummaryRow& r) const {
        for (const auto* s : {&r.account, &r.tag, &r.value, &r.currency}) check_text(*s);
    }
    void operator()(const Position& p) const {
        check_text(p.account);
        check_contract(p.contract);
    }
    void operator()(const OpenOrder& o) const {
        check_contract(o.contract);
        check_text(o.order.order_type);
        check_text(o.order.account);
        check_text(o.state.status);
    }
    void operator()(const OrderStatus& s) const {
        check_text(s.status);
        check_text(s.why_held);
    }
    void operator()(const ExecutionReport& e) const {
        check_contract(e.contract);
        for (const auto* s : {&e.exec_id, &e.time, &e.account, &e.exchange, &e.side}) check_text(*s);
    }
    void operator()(const CommissionReport& c) const {
        check_text(c.exec_id);
        check_text(c.currency);
    }
    void operator()(const std::vector<ContractDescription>& hits) const {
        for (const auto& h : hits) {
            check_contract(h.contract);
            for (const auto& t : h.derivative_sec_types) check_text(t);
        }
    }
    template <class T>
    void operator()(const T&) const {}
};

template <class T>
void drain(TwsResult<Subscription<T>>& stream) {
    if (!stream) return;
    while (auto item = stream->next()) std::visit(ItemCheck{}, *item);
}

struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 16) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
        port = ntohs(addr.sin_port);
    }
};

const Listener& listener() {
    static const Listener l;
    return l;
}

// Set once the client has opened its streams (or given up).
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    }
};

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One client connection: `first`, then (when there is a gate) once the gate
// opens, `rest`; then the end of the stream, and whatever the client still
// sends is read away.
void serve(const std::string& first, const std::string& rest, Gate* gate) {
    pollfd p{listener().fd, POLLIN, 0};
    const int fd = ::poll(&p, 1, 5000) == 1 ? ::accept4(listener().fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (fd < 0) {
        if (gate) gate->wait();
        return;
    }
    const int one = 1;  // each write goes at once, as a gateway's do
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    send_all(fd, first);
    if (gate) gate->wait();
    send_all(fd, rest);
    ::shutdown(fd, SHUT_WR);
    char buf[4096];
    for (;;) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 5000) != 1 || ::read(fd, buf, sizeof buf) <= 0) break;
    }
    ::close(fd);
}

std::string payloads_framed(std::string_view input) {
    std::string out;
    for (;;) {
        const auto end = input.find('\xfe');
        out += frame(input.substr(0, end));
        if (end == std::string_view::npos) return out;
        input.remove_prefix(end + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool routed = mode & 1;
    const std::string stream = (mode & 2) ? payloads_framed(input) : std::string(input);

    std::string first, rest;
    if (routed) {
        const int sv = sv::kMinServerVersion + (mode >> 2) % (sv::kMaxClientVersion - sv::kMinServerVersion + 1);
        first = frame(FieldWriter().integer(sv).text("20240102 10:00:00 EST").payload()) +
                frame(FieldWriter().text("15").text("1").text("DU1,DU2").payload()) +
                frame(FieldWriter().text("9").text("1").text("5").payload());
        rest = stream;
    } else {
        first = stream;
    }

    Gate gate;
    std::thread gateway([&] { serve(first, rest, routed ? &gate : nullptr); });
    {
        Timings timings;
        timings.connect_timeout = std::chrono::milliseconds(2000);
        timings.handshake_timeout = std::chrono::milliseconds(2000);
        timings.request_timeout = std::chrono::milliseconds(200);
        timings.write_timeout = std::chrono::milliseconds(2000);
        auto client = TwsClient::connect("127.0.0.1:" + std::to_string(listener().port), 7, timings);
        if (!client) {
            gate.release();
        } else if (!routed) {
            // The stream may already have ended: the order updates see what is left.
            auto updates = (*client)->order_updates();
            drain(updates);
        } else {
            // Request ids in this order: 1073741824 summary, ...25 P&L, ...26 search.
            auto& c = **client;
            auto summary = c.account_summary("All", "NetLiquidation,BuyingPower");
            auto pnl = c.pnl("DU1", "");
            auto search = c.matching_symbols("AAP");
            auto positions = c.positions();
            auto open_orders = c.all_open_orders();
            auto updates = c.order_updates();
            auto cancel = c.cancel_order(5);
            gate.release();
            drain(summary);
            drain(pnl);
            drain(search);
            drain(positions);
            drain(open_orders);
            drain(updates);
            drain(cancel);
        }
    }
    gateway.join();
    return 0;
}
