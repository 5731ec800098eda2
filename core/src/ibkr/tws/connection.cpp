// The connection: TCP connect, the handshake, the start of the reader, the
// writes, and the shutdown when the last reference goes.
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core.hpp"
#include "velquor/background_thread.hpp"
#include "velquor/ibkr/tws/wire.hpp"
#include "velquor/text_escape.hpp"

namespace velquor::tws {

namespace detail {

// For example, code 200 with message "No security" gives "TWS error 200: No security".
std::string tws_error_text(const Notice& n) { return fmt::format("TWS error {}: {}", n.code, n.message); }

TwsResult<void> Core::send(std::string_view payload) {
    // A separate write mutex keeps a blocking write, bounded by SO_SNDTIMEO, from holding `mutex`,
    // which guards the routes and the close state.
    std::lock_guard lock(write_mutex);
    if (closed) return unexpected(not_connected());
    auto r = write_all(fd.get(), frame(payload));
    // A failed write leaves the stream in an unknown state: end it, and
    // the reader closes every reply stream.
    if (!r) ::shutdown(fd.get(), SHUT_RDWR);
    return r;
}

// Resetting each sender ends its stream. Order-update and cancel entries are erased outright, and
// notify_all wakes every wait on `changed`.
void Core::close_all(std::string reason) {
    std::lock_guard lock(mutex);
    closed = true;
    close_reason = std::move(reason);
    for (auto& [id, r] : summaries) r.tx.reset();
    for (auto& [id, r] : pnls) r.tx.reset();
    for (auto& [id, r] : searches) r.tx.reset();
    for (auto& [id, r] : details) r.tx.reset();
    order_updates.clear();
    cancels.clear();
    positions.tx.reset();
    open_orders.tx.reset();
    changed.notify_all();
}

}  // namespace detail

using detail::Core;

namespace {

constexpr int kClientIdInUse = 326;

// Codes 2100 through 2199 count as warnings and are never kept as the handshake's last error.
bool is_warning(int code) { return code >= 2100 && code < 2200; }

// Reads one framed payload during the handshake, by the deadline.
TwsResult<std::string> read_handshake_payload(Core& c, std::chrono::steady_clock::time_point deadline,
                                              const std::optional<Notice>& last_error) {
    // Maps a failed read to an error and appends the last non-warning notice, so a timeout or
    // close after TWS complained also shows the complaint.
    auto fail = [&](ReadResult r) -> TwsError {
        std::string suffix = last_error ? ": " + detail::tws_error_text(*last_error) : "";
        switch (r.status) {
            case ReadStatus::Eof:
                return {TwsError::Kind::Io,
                        "TWS closed the connection during the handshake (failed to fill whole buffer)" + suffix, 0};
            case ReadStatus::Timeout:
                return {TwsError::Kind::Timeout,
                        fmt::format("TWS did not complete the handshake within {} ms", c.timings.handshake_timeout.count()) +
                            suffix,
                        0};
            default:
                if (r.err == ECONNRESET)
                    return {TwsError::Kind::Io, "TWS reset the connection during the handshake (connection reset by peer)" + suffix, 0};
                return {TwsError::Kind::Io, fmt::format("read from TWS failed during the handshake: {}", std::strerror(r.err)) + suffix, 0};
        }
    };
    char head[4];
    // A 4-byte length prefix comes first. Both reads use the caller's deadline, so the whole
    // handshake shares one time budget.
    auto r = read_exact(c.fd.get(), head, sizeof head, deadline);
    if (r.status != ReadStatus::Ok) return unexpected(fail(r));
    auto len = frame_length(std::string_view(head, sizeof head));
    // The frame is refused when frame_length gives no length or a negative one.
    if (!len || *len < 0) return unexpected(TwsError{TwsError::Kind::Protocol, "TWS sent a message longer than the limit", 0});
    std::string payload(static_cast<std::size_t>(*len), '\0');
    r = read_exact(c.fd.get(), payload.data(), payload.size(), deadline);
    if (r.status != ReadStatus::Ok) return unexpected(fail(r));
    return payload;
}

TwsResult<void> handshake(Core& c) {
    auto deadline = std::chrono::steady_clock::now() + c.timings.handshake_timeout;
    auto sent = [&](TwsResult<void> r) -> TwsResult<void> {
        if (r) return r;
        return unexpected(TwsError{TwsError::Kind::Io, "connection reset during the handshake: " + r.error().message, 0});
    };
    // The opening handshake bytes are written as encoded, while start_api is wrapped with frame().
    if (auto r = sent(write_all(c.fd.get(), encode_handshake())); !r) return r;

    auto first = read_handshake_payload(c, deadline, std::nullopt);
    if (!first) return unexpected(first.error());
    FieldReader fr(*first);
    auto version = fr.int32();
    c.connection_time = fr.text();
    // The version must lie within [kMinServerVersion, kMaxClientVersion]. The error quotes the
    // payload only up to its first NUL, escaped by log_text.
    if (!fr.ok() || version < sv::kMinServerVersion || version > sv::kMaxClientVersion)
        return unexpected(TwsError{TwsError::Kind::Protocol,
                                   fmt::format("TWS answered the handshake with an unusable server version \"{}\"",
                                               log_text(std::string_view(*first).substr(0, first->find('\0')))),
                                   0});
    c.server_version = version;

    if (auto r = sent(write_all(c.fd.get(), frame(encode_start_api(c.client_id)))); !r) return r;

    bool have_id = false, have_accounts = false;
    std::optional<Notice> last_error;
    // Reads until both the next valid id and the managed accounts have arrived. Undecodable
    // payloads and other message types are skipped, and client id in use (326) fails at once.
    while (!(have_id && have_accounts)) {
        auto payload = read_handshake_payload(c, deadline, last_error);
        if (!payload) return unexpected(payload.error());
        auto m = decode_message(*payload, c.server_version);
        if (!m) continue;
        if (auto* n = std::get_if<NextValidId>(&*m)) {
            c.next_order_id = n->order_id;
            have_id = true;
        } else if (auto* a = std::get_if<ManagedAccounts>(&*m)) {
            c.accounts = std::move(a->accounts);
            // Counted here as well, so a later managed_accounts call snapshots a value already
            // past the handshake's answer.
            ++c.accounts_seen;
            have_accounts = true;
        } else if (auto* e = std::get_if<Notice>(&*m)) {
            if (e->code == kClientIdInUse)
                return unexpected(TwsError{TwsError::Kind::Server,
                                           "TWS rejected the handshake, connection reset: " + detail::tws_error_text(*e),
                                           e->code});
            if (!is_warning(e->code)) last_error = *e;
        }
    }
    return {};
}

}  // namespace

TwsResult<std::shared_ptr<TwsClient>> TwsClient::connect(std::string_view address, std::int32_t client_id,
                                                         Timings timings) {
    auto fd = open_connection(address, timings.connect_timeout, timings.keepalive);
    if (!fd) return unexpected(fd.error());
    auto core = std::make_shared<Core>();
    core->fd = std::move(*fd);
    core->timings = timings;
    core->client_id = client_id;
    auto ms = timings.write_timeout.count();
    // For example, a write_timeout of 2500 ms becomes 2 s and 500000 µs.
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    ::setsockopt(core->fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    if (auto r = handshake(*core); !r) return unexpected(r.error());
    Core* raw = core.get();
    // The thread gets a raw pointer. TwsClient owns core_, and its destructor joins the reader
    // before core_ can go.
    core->reader = start_background_thread([raw] { raw->run_reader(); });
    return std::shared_ptr<TwsClient>(new TwsClient(std::move(core)));
}

TwsClient::TwsClient(std::shared_ptr<Core> core) : core_(std::move(core)) {}

TwsClient::~TwsClient() {
    close();
    if (core_->reader.joinable()) core_->reader.join();
}

void TwsClient::close() {
    // Set before the shutdown, so the closing state is visible by the time the reader wakes.
    core_->closing = true;
    // Wakes a reader waiting for bytes and tells TWS; the bytes already
    // received stay readable, and the reader takes those alone.
    ::shutdown(core_->fd.get(), SHUT_RDWR);
    std::unique_lock lock(core_->mutex);
    // Waits until closed is set; close_all sets it under this mutex and then notifies.
    core_->changed.wait(lock, [this] { return core_->closed.load(); });
}

int TwsClient::server_version() const { return core_->server_version; }
const std::string& TwsClient::connection_time() const { return core_->connection_time; }
std::int32_t TwsClient::client_id() const { return core_->client_id; }
bool TwsClient::connected() const { return !core_->closed; }
// fetch_add returns the current value and advances it, so concurrent callers get distinct ids.
std::int32_t TwsClient::next_order_id() { return core_->next_order_id.fetch_add(1); }

void TwsClient::raise_next_order_id(std::int32_t used) {
    if (used == std::numeric_limits<std::int32_t>::max()) return;  // nothing above it to move to
    auto& next = core_->next_order_id;
    auto cur = next.load();
    // compare_exchange_weak reloads cur on failure. The loop stops once next is already above
    // `used`, so the value only rises. For example, next 10 and used 15 gives 16, while next 20
    // and used 15 stays 20.
    while (cur <= used && !next.compare_exchange_weak(cur, used + 1)) {
    }
}

}  // namespace velquor::tws
