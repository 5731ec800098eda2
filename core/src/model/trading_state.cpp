/*
 * Keeps the trading state in step with broker events. apply_event visits the event variant with
 * Apply, which holds the state, its instrument index and the debug setting; each handler replaces,
 * merges or buffers one part of the state. Orders and positions that arrive before any account is
 * current are held per account id and moved in when an Accounts event makes that account current.
 * Instruments are merged by symbol through InstrumentIndex, which records the size and buffer
 * address of the list it last indexed and rebuilds itself when they no longer match.
 */
#include "velquor/model/trading_state.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "velquor/log.hpp"
#include "velquor/model/debug_text.hpp"

namespace velquor {

// ---- instrument index -------------------------------------------------------

namespace detail {

// The index counts as current only while the list has the same size and buffer address as when
// last indexed, so a clear, or a push_back the index did not see, forces a rebuild.
bool InstrumentIndex::describes(const std::vector<Instrument>& list) const {
    return list.size() == indexed_size_ && reinterpret_cast<std::uintptr_t>(list.data()) == indexed_data_;
}

// try_emplace leaves an existing key alone, which is how the earliest position is kept. The shape
// is recorded afterward, so a caller that appends one entry and adds it keeps describes() true.
void InstrumentIndex::add(const std::vector<Instrument>& list, std::size_t at) {
    // The first entry of a symbol wins, as a scan from the front would find.
    const OptText& symbol = list[at].symbol;
    if (!symbol) {
        if (!no_symbol_) no_symbol_ = at;
    } else {
        by_symbol_.try_emplace(*symbol, at);
    }
    indexed_size_ = list.size();
    indexed_data_ = reinterpret_cast<std::uintptr_t>(list.data());
}

// Starts from empty and adds positions in order, so each symbol maps to its earliest entry.
void InstrumentIndex::rebuild(const std::vector<Instrument>& list) {
    by_symbol_.clear();
    no_symbol_.reset();
    by_symbol_.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) add(list, i);
    indexed_size_ = list.size();
    indexed_data_ = reinterpret_cast<std::uintptr_t>(list.data());
}

// Makes two passes at most: the first may use a stale index, and a hit whose entry no longer
// carries the searched symbol forces a rebuild on the second. A miss returns at once.
std::optional<std::size_t> InstrumentIndex::find(const std::vector<Instrument>& list, const OptText& symbol) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!describes(list)) rebuild(list);
        std::optional<std::size_t> at;
        if (!symbol) {
            at = no_symbol_;
        } else if (auto it = by_symbol_.find(*symbol); it != by_symbol_.end()) {
            at = it->second;
        }
        // A hit whose entry changed symbol in place means the list was edited
        // directly: index again and look once more.
        if (!at || (*at < list.size() && list[*at].symbol == symbol)) return at;
        // The largest size value makes describes() fail, so the next pass rebuilds from the list.
        indexed_size_ = static_cast<std::size_t>(-1);
    }
    return std::nullopt;
}

// Replaces the first entry with the same symbol, or the first with no symbol when the symbol is
// absent; otherwise it appends.
void InstrumentIndex::merge(std::vector<Instrument>& list, Instrument&& instrument) {
    if (auto at = find(list, instrument.symbol)) {
        list[*at] = std::move(instrument);
        return;
    }
    // Positions survive a reallocation; add() records the list's new shape.
    list.push_back(std::move(instrument));
    // Registers only the new position, so each appended instrument does not cost a full pass.
    add(list, list.size() - 1);
}

}  // namespace detail

// ---- helpers ----------------------------------------------------------------

namespace {

const char* flag(bool b) { return b ? "true" : "false"; }

// An absent account gives an absent id, so two states without an account compare equal in the
// handlers.
OptText id_of(const std::optional<Account>& account) {
    if (!account) return std::nullopt;
    return account->id;
}

// Every outside text in a [state] line comes in a quoted debug form or
// through log_text, so the line keeps their escapes as they are.
template <class... Args>
void state_line(fmt::format_string<Args...> format, Args&&... args) {
    plain_line_of_escaped(fmt::format(format, std::forward<Args>(args)...));
}

// Positions without a symbol take the symbol of the first instrument whose
// id equals their positionKey's instrumentId.
void fill_in_symbols(std::vector<Position>& positions, const std::vector<Instrument>& instruments) {
    // A position keeps its current state if it already has a symbol, lacks a positionKey or
    // instrumentId, or matches no instrument.
    for (Position& p : positions) {
        if (p.symbol || !p.positionKey || !p.positionKey->instrumentId) continue;
        const std::string& wanted = *p.positionKey->instrumentId;
        for (const Instrument& i : instruments) {
            if (i.id && *i.id == wanted) {
                // The optional is copied, so a matching instrument without a symbol leaves the
                // position still without one.
                p.symbol = i.symbol;
                break;
            }
        }
    }
}

// Holds references to the state and its index for a single event.
struct Apply {
    TradingState& s;
    detail::InstrumentIndex& index;
    const bool debug;

    // Replaces the account list and current account. On an id change, cached metrics for the new
    // id are restored (otherwise cleared) and the old account's positions and orders are dropped.
    // Buffered data for the new account is then moved in, with position symbols filled from the
    // known instruments.
    void operator()(events::Accounts& e) {
        const OptText old_id = id_of(s.current_account);
        const OptText new_id = id_of(e.current);
        if (debug)
            state_line("[state] ACCOUNTS: old_current={} new_current={} available={}", debug_opt_text(old_id),
                       debug_opt_text(new_id), e.accounts.size());
        // Ids are compared, not whole records, so a refreshed record of the same account keeps its
        // orders and positions.
        if (old_id != new_id) {
            s.current_metrics.reset();
            if (new_id)
                if (auto it = s.metrics_cache.find(*new_id); it != s.metrics_cache.end()) s.current_metrics = it->second;
            s.position_list.clear();
            s.order_list.clear();
            if (debug) state_line("[state] Account changed — metrics_cached={}", flag(s.current_metrics.has_value()));
        }
        s.current_account = std::move(e.current);
        s.account_list = std::move(e.accounts);
        if (!s.current_account) return;
        const std::string& id = s.current_account->id;
        // extract removes the buffered entry, so it is applied only once.
        if (auto node = s.pending_positions.extract(id)) {
            fill_in_symbols(node.mapped(), s.instrument_list);
            if (debug) state_line("[state] Applying {} buffered positions for account {}", node.mapped().size(), log_text(id));
            s.position_list = std::move(node.mapped());
        }
        if (auto node = s.pending_orders.extract(id)) {
            if (debug) state_line("[state] Applying {} buffered orders for account {}", node.mapped().size(), log_text(id));
            s.order_list = std::move(node.mapped());
        }
    }

    // Only an id already in account_list can become current, and the listed record is copied in.
    // Metrics are restored from the cache even when the account is the same, but orders and
    // positions are cleared only on a real change.
    void operator()(events::AccountSwitched& e) {
        if (debug)
            state_line("[state] ACCOUNT_SWITCHED: old={} new={}", debug_opt_text(id_of(s.current_account)),
                       log_text(e.account_id));
        const Account* listed = nullptr;
        for (const Account& a : s.account_list) {
            if (a.id == e.account_id) {
                listed = &a;
                break;
            }
        }
        if (!listed) {
            if (debug) state_line("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", log_text(e.account_id));
            return;
        }
        const bool same = s.current_account && s.current_account->id == e.account_id;
        s.current_account = *listed;
        s.current_metrics.reset();
        if (auto it = s.metrics_cache.find(e.account_id); it != s.metrics_cache.end()) s.current_metrics = it->second;
        if (!same) {
            s.position_list.clear();
            s.order_list.clear();
        }
        if (debug)
            state_line("[state] Switched to account {}, same={}, metrics_cached={}", log_text(e.account_id), flag(same),
                       flag(s.current_metrics.has_value()));
    }

    void operator()(events::AccountMetrics& e) {
        const bool matches = event_account_matches(s, e.account_id);
        if (debug)
            state_line("[state] ACCOUNT_METRICS accountId={} current={} matches={}", debug_quoted(e.account_id),
                       debug_opt_text(id_of(s.current_account)), flag(matches));
        // Every non-empty id updates the cache, current or not, so a later switch can restore its
        // metrics. An empty id is never cached, yet it still matches while no account is current.
        if (!e.account_id.empty()) s.metrics_cache[e.account_id] = e.metrics;
        if (matches) {
            if (debug)
                state_line("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
                           debug_opt_number(e.metrics.equity), debug_opt_number(e.metrics.stockBuyingPower),
                           debug_opt_number(e.metrics.openPl), debug_opt_number(e.metrics.dayClosedPl));
            s.current_metrics = std::move(e.metrics);
        }
    }

    // With no current account, orders tagged with an id are buffered and a later list replaces an
    // earlier one. Untagged orders go to event_account_matches, which accepts anything while no
    // account is current.
    void operator()(events::Orders& e) {
        if (!s.current_account && !e.account_id.empty())
            s.pending_orders[e.account_id] = std::move(e.orders);
        else if (event_account_matches(s, e.account_id))
            s.order_list = std::move(e.orders);
    }

    // Positions are buffered the same way as orders. Symbols are filled here only for positions
    // that go straight into position_list; buffered ones are filled when Accounts applies them.
    void operator()(events::Positions& e) {
        if (!s.current_account && !e.account_id.empty()) {
            s.pending_positions[e.account_id] = std::move(e.positions);
        } else if (event_account_matches(s, e.account_id)) {
            fill_in_symbols(e.positions, s.instrument_list);
            s.position_list = std::move(e.positions);
        }
    }

    void operator()(events::Instruments& e) {
        // One reallocation at most per event, still growing geometrically.
        auto& list = s.instrument_list;
        // Example: size 10, capacity 16 and 20 incoming need 30, so the new capacity is max(30,
        // 32) = 32.
        if (const std::size_t need = list.size() + e.instruments.size(); need > list.capacity())
            list.reserve(std::max(need, 2 * list.capacity()));
        for (Instrument& i : e.instruments) {
            if (debug)
                state_line("[state] INSTRUMENT sym={} additionalFields={}", debug_opt_text(i.symbol),
                           i.additionalFields ? "Some(" + debug_text_map(*i.additionalFields) + ")" : "None");
            // When the reserve above moves the buffer, the first merge rebuilds the index once;
            // later pushes fit without reallocating and keep it current.
            index.merge(s.instrument_list, std::move(i));
        }
    }

    void operator()(events::PriceUpdate& e) {
        PriceUpdate& u = e.update;
        if (debug)
            state_line("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", log_text(u.symbol), debug_opt_number(u.bid),
                       debug_opt_number(u.ask), debug_opt_number(u.last));
        // Fields missing from the update keep their previous values.
        auto [it, inserted] = s.quotes_by_symbol.try_emplace(u.symbol);
        PriceUpdate& q = it->second;
        // Only a new entry needs the symbol, taken from its map key.
        if (inserted) q.symbol = it->first;
        if (u.bid) q.bid = u.bid;
        if (u.ask) q.ask = u.ask;
        if (u.last) q.last = u.last;
        if (u.time) q.time = u.time;
        if (u.volume) q.volume = u.volume;
    }

    void operator()(events::ShortLocateDestinations& e) {
        if (debug) state_line("[state] SHORT_LOCATE_DESTINATIONS: {}", debug_text_list(e.destinations));
        s.short_locate_destinations = std::move(e.destinations);
    }

    void operator()(events::ShortLocateUpdate& e) {
        ShortLocateRequest& r = e.request;
        if (debug)
            state_line("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", log_text(r.id), log_text(r.symbol),
                       short_locate_status_name(r.status));
        // A request with a known id is replaced in place, keeping list order; an unknown id is
        // appended.
        for (ShortLocateRequest& existing : s.short_locates) {
            if (existing.id == r.id) {
                existing = std::move(r);
                return;
            }
        }
        s.short_locates.push_back(std::move(r));
    }

    void operator()(events::OrderRejection& e) {
        if (debug) state_line("[state] ORDER_REJECTION: code={} symbol={} reason={}", log_text(e.code),
                              log_text(e.symbol), log_text(e.reason));
        for (Order& o : s.order_list) {
            // An order matches when its orderCode or orderId equals the code, or when its
            // instrument equals the symbol and it is already REJECTED. An empty code or symbol
            // never matches, and every matching order gets the reason.
            const bool by_code = !e.code.empty() && (o.orderCode == e.code || o.orderId == e.code);
            const bool by_symbol = !e.symbol.empty() && o.instrument == e.symbol && o.status == "REJECTED";
            if (by_code || by_symbol) o.rejectReason = e.reason;
        }
    }

    void operator()(events::DefaultRoutes& e) {
        if (debug) state_line("[state] DEFAULT_ROUTES: {}", debug_text_map(e.routes));
        s.default_routes = std::move(e.routes);
    }

    void operator()(events::UserSettings& e) {
        if (debug) state_line("[state] USER_SETTINGS: {} keys", e.settings.size());
        s.user_settings = std::move(e.settings);
    }

    // Market data events leave the state unchanged.
    void operator()(events::Depth&) {}
    void operator()(events::TimeAndSale&) {}
    void operator()(events::Tick&) {}
};

}  // namespace

// ---- public -----------------------------------------------------------------

TradingState trading_state_new() { return TradingState{}; }

void apply_event(TradingState& state, BrokerEvent&& event) {
    // Handlers may move out of the event, which is why it is taken as an rvalue; debug_enabled()
    // is read once for the whole event.
    std::visit(Apply{state, state.instrument_index_, debug_enabled()}, event);
}

// The key is built from the current account id, e.g. DEFAULT_ORDER_ROUTE_A1 STOCK for account A1;
// with no current account the result is false.
bool has_stock_route(const TradingState& state) {
    if (!state.current_account) return false;
    return state.user_settings.contains(fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", state.current_account->id));
}

std::optional<std::string> current_account_id(const TradingState& state) { return id_of(state.current_account); }

// With no current account every id matches, even an empty one; otherwise the id must be non-empty
// and equal the current id.
bool event_account_matches(const TradingState& state, std::string_view account_id) {
    if (!state.current_account) return true;
    return !account_id.empty() && state.current_account->id == account_id;
}

// Unlike event_account_matches, with no current account only an empty id counts, as in the Orders
// handler, which buffers tagged orders and writes untagged ones to order_list.
bool orders_reach_order_list(const TradingState& state, std::string_view account_id) {
    return state.current_account ? event_account_matches(state, account_id) : account_id.empty();
}

}  // namespace velquor
