/*
 * Turns each upgrade request on one server path into a WebSocket session and builds the text of
 * the push messages sent over those sessions. The constructor registers a take-over handler that
 * captures only the shared State. That handler pops the next queued handshake reply, starts a
 * session, appends it under the mutex and wakes wait_session callers. It calls the on_open handler
 * only for a 101 reply that is not silent, and outside the lock. The free functions format
 * length-prefixed messages and JSON envelopes for each message kind.
 */
#include "fakes/dxtrade_push.hpp"

#include <deque>

#include <fmt/format.h>

namespace velquor::fake {

// Held through a shared_ptr by both the channel and the server's take-over handler, so an upgrade
// arriving after the channel is gone still finds valid state.
struct PushChannel::State {
    // Mutable so that const readers such as session_count can lock it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    // One reply per future upgrade, used front first; once the queue is empty, the upgrade gets a
    // default-constructed reply.
    std::deque<HandshakeReply> replies;
    // Every session in order of arrival; a session's position here is the index given to
    // wait_session and OnOpen.
    std::vector<std::shared_ptr<WsSession>> sessions;
    OnOpen on_open;
};

PushChannel::PushChannel(DxTradeServer& server, const std::string& path) : state_(std::make_shared<State>()) {
    server.take_over(path, [state = state_](RawConnection connection) {
        UpgradeRequest request;
        request.method = connection.request().method;
        request.target = connection.request().target;
        request.headers = connection.request().headers;
        // Bytes read past the HTTP request belong to the WebSocket stream, so they go to the
        // session rather than being dropped.
        request.extra = std::move(connection.leftover());
        HandshakeReply reply;
        {
            std::lock_guard lock(state->mutex);
            if (!state->replies.empty()) {
                reply = std::move(state->replies.front());
                state->replies.pop_front();
            }
        }
        // Decided before the reply is moved into the session. For example, a queued reply with
        // status 401 still records and counts a session, but on_open is not called.
        const bool opens = reply.status == 101 && !reply.silent;
        // Takes the socket out of the server's registry, so the server's shutdown no longer
        // reaches it; the session owns it from here.
        auto [fd, ssl] = connection.release();
        auto session = WsSession::start(fd, ssl, std::move(request), std::move(reply));
        OnOpen handler;
        // The index and the handler are taken in the same locked step as the append, so indexes
        // follow arrival order even when upgrades arrive at the same time.
        std::size_t index;
        {
            std::lock_guard lock(state->mutex);
            index = state->sessions.size();
            state->sessions.push_back(session);
            handler = state->on_open;
        }
        state->changed.notify_all();
        // Runs outside the lock, so the handler may call sessions() or wait_session without
        // deadlocking.
        if (opens && handler) handler(*session, index);
    });
}

// The sessions are moved out under the lock and released after it is dropped. Clearing on_open
// means later upgrades are only recorded. State itself lives on while the server's handler holds
// it.
PushChannel::~PushChannel() {
    std::vector<std::shared_ptr<WsSession>> sessions;
    {
        std::lock_guard lock(state_->mutex);
        sessions.swap(state_->sessions);
        state_->on_open = nullptr;
    }
}

// Each queued reply answers exactly one later upgrade, in queue order.
void PushChannel::push_reply(HandshakeReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->replies.push_back(std::move(reply));
}

void PushChannel::on_open(OnOpen handler) {
    std::lock_guard lock(state_->mutex);
    state_->on_open = std::move(handler);
}

std::shared_ptr<WsSession> PushChannel::wait_session(std::size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    // Sessions are only ever appended, so once the size exceeds index, that slot stays valid. A
    // timeout returns null.
    if (!state_->changed.wait_for(lock, timeout, [&] { return state_->sessions.size() > index; })) return nullptr;
    return state_->sessions[index];
}

std::size_t PushChannel::session_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->sessions.size();
}

std::vector<std::shared_ptr<WsSession>> PushChannel::sessions() const {
    std::lock_guard lock(state_->mutex);
    return state_->sessions;
}

namespace {

// UTF-16 code units of a UTF-8 text: one per character, two above U+FFFF.
std::size_t utf16_length(std::string_view text) {
    // Counts lead bytes only and skips 10xxxxxx continuation bytes. A lead byte of 0xF0 or above
    // starts a four-byte sequence, which takes a surrogate pair. For example, "ab株" counts 3, and
    // "a😀" counts 3.
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Only the quote and the backslash are escaped; for example, a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// For example, "héllo" is 6 bytes but 5 code units, giving "5|héllo".
std::string push_message(std::string_view message) { return fmt::format("{}|{}", utf16_length(message), message); }

std::string push_frame(std::initializer_list<std::string_view> messages) {
    std::string out;
    for (auto m : messages) out += push_message(m);
    return out;
}

std::string opening_message(std::string_view tracking_id) {
    // For tracking id "T", the message text "T|60000|X|" has 10 units, giving "10|T|60000|X|".
    return push_message(fmt::format("{}|60000|X|", tracking_id));
}

std::string envelope(std::string_view type, std::string_view body, std::string_view account_id) {
    // type and account id are quoted, but body goes in as raw JSON; for example, envelope("QUOTE",
    // "[]") gives {"type":"QUOTE","body":[]}.
    if (account_id.empty()) return fmt::format(R"({{"type":{},"body":{}}})", quoted(type), body);
    return fmt::format(R"({{"accountId":{},"type":{},"body":{}}})", quoted(account_id), quoted(type), body);
}

std::string account_json(std::string_view id, bool paper) {
    // fmt writes the bool as true or false, which is the JSON form.
    return fmt::format(
        R"({{"id":{},"accountCode":{},"paperMoney":{},"cashType":"MARGIN","tradeAssetTypes":["STOCK"],"currency":"USD"}})",
        quoted(id), quoted(id), paper);
}

std::string accounts_message(std::optional<std::string> current, const std::vector<std::string>& list_json) {
    std::string list;
    for (const auto& a : list_json) {
        if (!list.empty()) list += ',';
        list += a;
    }
    std::string current_json = "null";
    if (current) {
        // Finds the current account by searching each record's text for "id":"<current>"; if
        // several match, the last one wins, and no match leaves null.
        for (const auto& a : list_json)
            if (a.find("\"id\":" + quoted(*current)) != std::string::npos) current_json = a;
    }
    return envelope("ACCOUNTS", fmt::format(R"({{"currentAccount":{},"availableAccounts":[{}]}})", current_json, list));
}

std::string routes_message(std::string_view account_id, std::string_view stock_route) {
    return envelope("VEVE_DEFAULT_BROKERAGE_ROUTING",
                    fmt::format(R"({{"defaultRoutes":{{{}:{{"STOCK":{}}}}}}})", quoted(account_id), quoted(stock_route)));
}

std::string user_settings_message(std::string_view key, std::string_view value) {
    // An empty key gives an empty settings object.
    if (key.empty()) return envelope("USER_SETTINGS", R"({"settings":{}})");
    return envelope("USER_SETTINGS", fmt::format(R"({{"settings":{{{}:{}}}}})", quoted(key), quoted(value)));
}

std::string destinations_message(const std::vector<std::string>& codes) {
    std::string list;
    for (const auto& c : codes) {
        if (!list.empty()) list += ',';
        list += quoted(c);
    }
    return envelope("SHORT_LOCATE_DESTINATIONS", fmt::format(R"({{"destinationCodes":[{}]}})", list));
}

std::string quote_message(std::string_view symbol, double bid, double ask) {
    // fmt prints the shortest form of a double, so 101.0 appears as 101.
    return envelope("QUOTE", fmt::format(R"([{{"symbol":{},"bid":{},"ask":{}}}])", quoted(symbol), bid, ask));
}

}  // namespace velquor::fake
