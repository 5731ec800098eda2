// Encoders of the small requests.
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "layouts.hpp"
#include "velquor/ibkr/tws/messages.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws {

namespace {
// These are the outgoing message ids, each written as the first field of its request.
constexpr int kReqContractData = 9;
constexpr int kReqAllOpenOrders = 16;
constexpr int kReqManagedAccts = 17;
constexpr int kReqCurrentTime = 49;
constexpr int kReqPositions = 61;
constexpr int kReqAccountSummary = 62;
constexpr int kCancelAccountSummary = 63;
constexpr int kCancelPositions = 64;
constexpr int kStartApi = 71;
constexpr int kReqMatchingSymbols = 81;
constexpr int kReqPnl = 92;
constexpr int kCancelPnl = 93;
constexpr int kCancelOrder = 4;

// This builds the Unsupported error text, for example "symbol search needs server version N,
// connected server has M".
TwsError unsupported(std::string what, int needed, int server_version) {
    return {TwsError::Kind::Unsupported,
            what + " needs server version " + std::to_string(needed) + ", connected server has " +
                std::to_string(server_version)};
}
}  // namespace

// Text fields on the TWS wire are NUL-terminated, so a NUL inside a text would split it into two
// fields. Such text is rejected as Invalid before anything is encoded.
TwsResult<void> check_text(std::string_view what, std::string_view text) {
    if (text.find('\0') == std::string_view::npos) return {};
    return unexpected(TwsError{TwsError::Kind::Invalid, std::string(what) + " holds a NUL character", 0});
}

// The text fields are checked in the order listed and the first failure is returned; con id and
// strike are not text and are not checked here.
TwsResult<void> check_contract_texts(const Contract& c) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"symbol", &c.symbol},
        {"security type", &c.sec_type},
        {"contract month", &c.last_trade_date},
        {"right", &c.right},
        {"multiplier", &c.multiplier},
        {"exchange", &c.exchange},
        {"primary exchange", &c.primary_exchange},
        {"currency", &c.currency},
        {"local symbol", &c.local_symbol},
        {"trading class", &c.trading_class},
        {"issuer id", &c.issuer_id},
    };
    for (const auto& [what, text] : fields)
        if (auto r = check_text(what, *text); !r) return r;
    return {};
}

std::string encode_handshake() {
    // The length constructor keeps the trailing NUL, which a plain C-string constructor would stop
    // before; the prefix goes out unframed, and the version range follows in a frame.
    std::string out("API\0", 4);
    out += frame(fmt::format("v{}..{}", sv::kMinServerVersion, sv::kMaxClientVersion));
    return out;
}

std::string encode_start_api(std::int32_t client_id) {
    // Version 2 carries the optional-capabilities field, which we leave empty.
    return FieldWriter().integer(kStartApi).integer(2).integer(client_id).text("").take();
}

// Each of these small requests puts a version field of 1 after its message id.
std::string encode_req_managed_accounts() { return FieldWriter().integer(kReqManagedAccts).integer(1).take(); }

std::string encode_req_current_time() { return FieldWriter().integer(kReqCurrentTime).integer(1).take(); }

std::string encode_req_account_summary(std::int32_t req_id, std::string_view group, std::string_view tags) {
    return FieldWriter().integer(kReqAccountSummary).integer(1).integer(req_id).text(group).text(tags).take();
}

std::string encode_cancel_account_summary(std::int32_t req_id) {
    return FieldWriter().integer(kCancelAccountSummary).integer(1).integer(req_id).take();
}

std::string encode_req_positions() { return FieldWriter().integer(kReqPositions).integer(1).take(); }

std::string encode_cancel_positions() { return FieldWriter().integer(kCancelPositions).integer(1).take(); }

std::string encode_req_all_open_orders() { return FieldWriter().integer(kReqAllOpenOrders).integer(1).take(); }

TwsResult<std::string> encode_req_pnl(std::int32_t req_id, std::string_view account, std::string_view model_code,
                                      int server_version) {
    if (server_version < sv::kPnl) return unexpected(unsupported("P&L request", sv::kPnl, server_version));
    if (auto r = check_text("account", account); !r) return unexpected(r.error());
    if (auto r = check_text("model code", model_code); !r) return unexpected(r.error());
    // Unlike the requests above, this one has no version field after the message id.
    return FieldWriter().integer(kReqPnl).integer(req_id).text(account).text(model_code).take();
}

std::string encode_cancel_pnl(std::int32_t req_id) { return FieldWriter().integer(kCancelPnl).integer(req_id).take(); }

std::string encode_cancel_order(std::int32_t order_id, std::string_view manual_cancel_time, int server_version) {
    FieldWriter w;
    w.integer(kCancelOrder).integer(1).integer(order_id);
    // The manual cancel time is written only from kManualOrderTime on; older servers get just the
    // order id.
    if (server_version >= sv::kManualOrderTime) w.text(manual_cancel_time);
    return w.take();
}

TwsResult<std::string> encode_req_matching_symbols(std::int32_t req_id, std::string_view pattern,
                                                   int server_version) {
    if (server_version < sv::kMatchingSymbols)
        return unexpected(unsupported("symbol search", sv::kMatchingSymbols, server_version));
    if (auto r = check_text("search text", pattern); !r) return unexpected(r.error());
    return FieldWriter().integer(kReqMatchingSymbols).integer(req_id).text(pattern).take();
}

TwsResult<std::string> encode_req_contract_details(std::int32_t req_id, const Contract& c, int server_version) {
    // This rejects a strike that is NaN or infinite before anything is written, as the place-order
    // encoder also does.
    if (!std::isfinite(c.strike)) return unexpected(TwsError{TwsError::Kind::Protocol, "strike is not a finite number", 0});
    if (auto r = check_contract_texts(c); !r) return unexpected(r.error());
    FieldWriter w;
    // The contract fields follow in the same order as in the place-order encoder, after request
    // version 8.
    w.integer(kReqContractData).integer(8).integer(req_id);
    w.integer(c.con_id).text(c.symbol).text(c.sec_type).text(c.last_trade_date).number(c.strike).text(c.right);
    w.text(c.multiplier).text(c.exchange).text(c.primary_exchange).text(c.currency).text(c.local_symbol);
    w.text(c.trading_class);
    w.boolean(false).text("").text("");  // include expired, sec id type, sec id
    if (server_version >= sv::kBondIssuerId) w.text(c.issuer_id);
    return w.take();
}

std::string_view action_text(Action a) {
    switch (a) {
        case Action::Buy: return "BUY";
        case Action::Sell: return "SELL";
        case Action::SellShort: return "SSHORT";
        case Action::SellLong: return "SLONG";
    }
    // A value outside the four named actions is written as "BUY".
    return "BUY";
}

// Matching is exact and case-sensitive; a nullopt result makes the open-order decoder fail the
// message.
std::optional<Action> parse_action(std::string_view s) {
    if (s == "BUY") return Action::Buy;
    if (s == "SELL") return Action::Sell;
    if (s == "SSHORT") return Action::SellShort;
    if (s == "SLONG") return Action::SellLong;
    return std::nullopt;
}

std::string_view tif_text(TimeInForce t) {
    switch (t) {
        case TimeInForce::Day: return "DAY";
        case TimeInForce::GoodTillCancelled: return "GTC";
        case TimeInForce::ImmediateOrCancel: return "IOC";
        case TimeInForce::GoodTillDate: return "GTD";
        case TimeInForce::AtTheOpening: return "OPG";
        case TimeInForce::FillOrKill: return "FOK";
        case TimeInForce::DayTillCancelled: return "DTC";
        case TimeInForce::Auction: return "AUC";
    }
    return "DAY";
}

// Each of the eight tif_text words maps back to its own value, so encoding and then parsing gives
// back the value it started with; "DAY" falls through to the default.
TimeInForce parse_tif(std::string_view s) {
    if (s == "GTC") return TimeInForce::GoodTillCancelled;
    if (s == "IOC") return TimeInForce::ImmediateOrCancel;
    if (s == "GTD") return TimeInForce::GoodTillDate;
    if (s == "OPG") return TimeInForce::AtTheOpening;
    if (s == "FOK") return TimeInForce::FillOrKill;
    if (s == "DTC") return TimeInForce::DayTillCancelled;
    if (s == "AUC") return TimeInForce::Auction;
    // A word we do not know still shows the order rather than dropping it.
    return TimeInForce::Day;
}

}  // namespace velquor::tws
