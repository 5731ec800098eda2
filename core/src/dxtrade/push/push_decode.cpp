/*
 * Turns a push envelope into a typed PushEvent, and then a PushEvent into broker events. The
 * envelope type picks a Kind. decode_body reads the parsed JSON body for every kind, while
 * decode_body_text reads the frequent kinds straight from the body text. When the text path gives
 * nothing, decode_envelope_text parses the body and uses the value path. A body that does not fit
 * its kind, or an unknown type, becomes Unhandled, carrying the type and the body.
 * to_broker_events maps each PushEvent alternative to zero or more BrokerEvents.
 */
#include "velquor/dxtrade/push/push_decode.hpp"

#include <string_view>
#include <utility>

#include "envelope_text.hpp"
#include "velquor/dxtrade/push/account_messages.hpp"
#include "velquor/dxtrade/push/depth_messages.hpp"
#include "velquor/dxtrade/push/order_messages.hpp"
#include "velquor/dxtrade/push/quote_messages.hpp"
#include "velquor/dxtrade/push/reference_messages.hpp"
#include "velquor/dxtrade/push/short_locate_messages.hpp"
#include "velquor/model/json_read.hpp"
#include "velquor/model/json_text.hpp"

namespace velquor {
namespace {

namespace pe = push_events;

// None marks a type with no branch. decode_body returns nothing for it, so such a message always
// ends as Unhandled.
enum class Kind {
    Accounts,
    AccountSwitched,
    AccountMetrics,
    Orders,
    Positions,
    Quote,
    Trade,
    Summary,
    ShortLocateDestinations,
    ShortLocateOrder,
    ShortLocateUpdate,
    Instruments,
    DefaultRoutes,
    UserSettings,
    Ladder,
    TimeAndSale,
    Message,
    None,
};

// Exact, whole, byte-for-byte comparison; the four short-locate update kinds share a branch.
Kind kind_of(std::string_view type) {
    // The first matching name wins, and every name appears once, so the order of entries does not
    // change the result.
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"ACCOUNTS", Kind::Accounts},
        {"ACCOUNT_SWITCHED", Kind::AccountSwitched},
        {"ACCOUNT_METRICS", Kind::AccountMetrics},
        {"ORDERS", Kind::Orders},
        {"POSITIONS", Kind::Positions},
        {"QUOTE", Kind::Quote},
        {"TRADE", Kind::Trade},
        {"SUMMARY", Kind::Summary},
        {"SHORT_LOCATE_DESTINATIONS", Kind::ShortLocateDestinations},
        {"SHORT_LOCATE_ORDER", Kind::ShortLocateOrder},
        {"SHORT_LOCATE_UPDATE", Kind::ShortLocateUpdate},
        {"SHORT_LOCATE_QUOTE", Kind::ShortLocateUpdate},
        {"SHORT_LOCATE_STATUS", Kind::ShortLocateUpdate},
        {"SHORT_LOCATE_REQUEST", Kind::ShortLocateUpdate},
        {"INSTRUMENTS", Kind::Instruments},
        {"VEVE_DEFAULT_BROKERAGE_ROUTING", Kind::DefaultRoutes},
        {"USER_SETTINGS", Kind::UserSettings},
        {"LADDER", Kind::Ladder},
        {"TIME_AND_SALE", Kind::TimeAndSale},
        {"MESSAGE", Kind::Message},
    };
    for (const auto& [name, kind] : kKinds)
        if (type == name) return kind;
    return Kind::None;
}

// The branch of each kind: the push event, or nothing when the body does not fit.
std::optional<PushEvent> decode_body(Kind kind, const nlohmann::json& account_id, const nlohmann::json& body) {
    switch (kind) {
        case Kind::Accounts: {
            auto read = read_accounts_body(body);
            if (!read) return std::nullopt;
            // Both the list and the current account are kept. The envelope's accountId is not used
            // for this kind.
            return pe::Accounts{std::move(read->availableAccounts), std::move(read->currentAccount)};
        }
        // Never fails: an unreadable body gives an empty account id, never Unhandled.
        case Kind::AccountSwitched: return pe::AccountSwitched{account_switched_id(body)};
        case Kind::AccountMetrics: {
            auto read = read_account_metrics_body(body);
            // Fails both when the body does not read and when it reads without allMetrics.
            if (!read || !*read) return std::nullopt;
            return pe::AccountMetrics{std::move(**read), json_value_text(account_id)};
        }
        case Kind::Orders: {
            // The envelope's accountId is turned into text once. It is used both to fill orders
            // that lack an account and as the event's own account.
            std::string account = json_value_text(account_id);
            auto orders = decode_orders_body(body, account);
            if (!orders) return std::nullopt;
            return pe::Orders{std::move(account), std::move(*orders)};
        }
        case Kind::Positions: {
            auto positions = decode_positions_body(body);
            if (!positions) return std::nullopt;
            // The positions carry the envelope account as text, but unlike orders they are not
            // completed with it.
            return pe::Positions{json_value_text(account_id), std::move(*positions)};
        }
        case Kind::Quote: {
            auto updates = decode_quote_body(body);
            if (!updates) return std::nullopt;
            return pe::Quotes{std::move(*updates)};
        }
        case Kind::Trade: {
            auto updates = decode_trade_body(body);
            if (!updates) return std::nullopt;
            return pe::Trades{std::move(*updates)};
        }
        // Summary bodies are only checked for fitting. The event is default-constructed, so none
        // of the body's content reaches to_broker_events.
        case Kind::Summary:
            if (!decode_summary_body(body)) return std::nullopt;
            return pe::Summaries{};
        case Kind::ShortLocateDestinations: {
            auto codes = decode_short_locate_destinations_body(body);
            if (!codes) return std::nullopt;
            return pe::ShortLocateDestinations{std::move(*codes)};
        }
        case Kind::ShortLocateOrder: {
            // Both short-locate readers receive short_locate_now_text(), evaluated once for each
            // message decoded.
            auto requests = decode_short_locate_orders_body(body, short_locate_now_text());
            if (!requests) return std::nullopt;
            return pe::ShortLocateOrders{std::move(*requests)};
        }
        case Kind::ShortLocateUpdate: {
            auto request = decode_short_locate_update_body(body, short_locate_now_text());
            if (!request) return std::nullopt;
            return pe::ShortLocateUpdate{std::move(*request)};
        }
        case Kind::Instruments: {
            auto instruments = decode_instruments_body(body);
            if (!instruments) return std::nullopt;
            return pe::Instruments{std::move(*instruments)};
        }
        case Kind::DefaultRoutes: {
            auto routes = decode_default_routes_body(body);
            if (!routes) return std::nullopt;
            return pe::DefaultRoutes{std::move(*routes)};
        }
        case Kind::UserSettings: {
            auto settings = decode_user_settings_body(body);
            if (!settings) return std::nullopt;
            return pe::UserSettings{std::move(*settings)};
        }
        case Kind::Ladder: {
            auto books = decode_ladder_body(body);
            if (!books) return std::nullopt;
            // Ladder and time-and-sale events keep the wire structs; the ORDER filtering and the
            // flattening happen later, in to_broker_events.
            return pe::Ladder{std::move(*books)};
        }
        case Kind::TimeAndSale: {
            auto groups = decode_time_and_sale_body(body);
            if (!groups) return std::nullopt;
            return pe::TimeAndSales{std::move(*groups)};
        }
        case Kind::Message: {
            auto rejections = decode_message_body(body);
            // A message body that is not an array, or holds no qualifying rejection, yields no
            // event and so ends as Unhandled.
            if (rejections.empty()) return std::nullopt;
            return pe::OrderRejections{std::move(rejections)};
        }
        case Kind::None: break;
    }
    return std::nullopt;
}

// The same branches read straight from the body's text, for the kinds that
// come often or big. Nothing means "decode the parsed value instead": the
// text readers refuse a repeated key, and a body that does not fit is rare.
std::optional<PushEvent> decode_body_text(Kind kind, const nlohmann::json& account_id, std::string_view body) {
    if (body.empty()) return std::nullopt;  // no body: the value branch decides
    // Only the seven kinds below have text readers. Every other kind returns nothing here and so
    // always takes the parsed-value path.
    switch (kind) {
        case Kind::Orders: {
            auto orders = orders_from_text(body);
            if (!orders) return std::nullopt;
            std::string account = json_value_text(account_id);
            // Orders are completed with the envelope account just as in decode_orders_body, so
            // both paths give the same orders.
            complete_orders(*orders, account);
            return pe::Orders{std::move(account), std::move(*orders)};
        }
        case Kind::Positions: {
            auto positions = positions_from_text(body);
            if (!positions) return std::nullopt;
            return pe::Positions{json_value_text(account_id), std::move(*positions)};
        }
        case Kind::Quote: {
            auto updates = decode_quote_body_text(body);
            if (!updates) return std::nullopt;
            return pe::Quotes{std::move(*updates)};
        }
        case Kind::Trade: {
            auto updates = decode_trade_body_text(body);
            if (!updates) return std::nullopt;
            return pe::Trades{std::move(*updates)};
        }
        case Kind::Instruments: {
            auto instruments = decode_instruments_body_text(body);
            if (!instruments) return std::nullopt;
            return pe::Instruments{std::move(*instruments)};
        }
        case Kind::Ladder: {
            auto books = decode_ladder_body_text(body);
            if (!books) return std::nullopt;
            return pe::Ladder{std::move(*books)};
        }
        case Kind::TimeAndSale: {
            auto groups = decode_time_and_sale_body_text(body);
            if (!groups) return std::nullopt;
            return pe::TimeAndSales{std::move(*groups)};
        }
        default: return std::nullopt;
    }
}

// Wraps one event in a vector, for the conversions that always give exactly one BrokerEvent.
template <class T>
std::vector<BrokerEvent> one(T&& event) {
    std::vector<BrokerEvent> out;
    out.emplace_back(std::forward<T>(event));
    return out;
}

// Visitor with one overload for each PushEvent alternative. Each overload takes the event by
// reference and moves its contents out, so the event is spent after the visit.
struct ToBrokerEvents {
    std::vector<BrokerEvent> operator()(pe::Accounts& e) {
        events::Accounts out;
        out.accounts.reserve(e.available.size());
        for (DxTradeAccount& a : e.available) out.accounts.push_back(account_from_wire(std::move(a)));
        // The current account is converted only when present; the available accounts keep their
        // order.
        if (e.current) out.current = account_from_wire(std::move(*e.current));
        return one(std::move(out));
    }
    std::vector<BrokerEvent> operator()(pe::AccountSwitched& e) {
        return one(events::AccountSwitched{std::move(e.account_id)});
    }
    std::vector<BrokerEvent> operator()(pe::AccountMetrics& e) {
        return one(events::AccountMetrics{std::move(e.metrics), std::move(e.account_id)});
    }
    std::vector<BrokerEvent> operator()(pe::Orders& e) {
        return one(events::Orders{std::move(e.account_id), std::move(e.orders)});
    }
    std::vector<BrokerEvent> operator()(pe::Positions& e) {
        return one(events::Positions{std::move(e.account_id), std::move(e.positions)});
    }
    std::vector<BrokerEvent> operator()(pe::Instruments& e) {
        return one(events::Instruments{std::move(e.instruments)});
    }
    // Quotes, trades and summaries share price_updates_to_events, which may yield any number of
    // events.
    std::vector<BrokerEvent> operator()(pe::Quotes& e) { return price_updates_to_events(std::move(e.updates)); }
    std::vector<BrokerEvent> operator()(pe::Trades& e) { return price_updates_to_events(std::move(e.updates)); }
    std::vector<BrokerEvent> operator()(pe::Summaries& e) { return price_updates_to_events(std::move(e.updates)); }
    std::vector<BrokerEvent> operator()(pe::ShortLocateDestinations& e) {
        return one(events::ShortLocateDestinations{std::move(e.destinations)});
    }
    std::vector<BrokerEvent> operator()(pe::ShortLocateUpdate& e) {
        return one(events::ShortLocateUpdate{std::move(e.request)});
    }
    // Each request of a short-locate order message becomes its own ShortLocateUpdate, so one
    // message can give several events or none.
    std::vector<BrokerEvent> operator()(pe::ShortLocateOrders& e) {
        std::vector<BrokerEvent> out;
        out.reserve(e.requests.size());
        for (ShortLocateRequest& r : e.requests) out.emplace_back(events::ShortLocateUpdate{std::move(r)});
        return out;
    }
    std::vector<BrokerEvent> operator()(pe::DefaultRoutes& e) {
        return one(events::DefaultRoutes{std::move(e.routes)});
    }
    std::vector<BrokerEvent> operator()(pe::UserSettings& e) {
        return one(events::UserSettings{std::move(e.settings)});
    }
    std::vector<BrokerEvent> operator()(pe::Ladder& e) { return ladder_to_depth(std::move(e.books)); }
    std::vector<BrokerEvent> operator()(pe::TimeAndSales& e) { return time_and_sale_events(std::move(e.groups)); }
    // One OrderRejection per rejection, in body order. The log lines were already written during
    // decoding.
    std::vector<BrokerEvent> operator()(pe::OrderRejections& e) {
        std::vector<BrokerEvent> out;
        out.reserve(e.rejections.size());
        for (OrderRejectionWire& r : e.rejections)
            out.emplace_back(events::OrderRejection{std::move(r.order_key), std::move(r.symbol), std::move(r.reason)});
        return out;
    }
    // Unhandled messages produce no broker events.
    std::vector<BrokerEvent> operator()(pe::Unhandled&) { return {}; }
};

}  // namespace

// Takes the envelope by value. When the body does not fit its kind, the type and the body are
// moved into Unhandled.
PushEvent decode_push_message(WsEnvelope envelope) {
    if (auto event = decode_body(kind_of(envelope.type), envelope.accountId, envelope.body)) return std::move(*event);
    return pe::Unhandled{std::move(envelope.type), std::move(envelope.body)};
}

// When the text path gives nothing, the envelope is consumed into a parsed envelope and the value
// path decides the outcome, Unhandled included.
PushEvent decode_envelope_text(EnvelopeText&& envelope) {
    if (auto event = decode_body_text(kind_of(envelope.type), envelope.accountId, envelope.body))
        return std::move(*event);
    return decode_push_message(envelope_value(std::move(envelope)));
}

// std::visit calls the ToBrokerEvents overload that matches the held alternative. The visitor is a
// fresh temporary with no state.
std::vector<BrokerEvent> to_broker_events(PushEvent event) { return std::visit(ToBrokerEvents{}, event); }

}  // namespace velquor
