#pragma once
// The back-end interface. Every operation runs on the caller's thread and
// blocks it until the back-end answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velquor/broker_error.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// One symbol-search hit.
struct SymbolMatch {
    OptText id;
    OptText name;
    OptText description;
    OptText type;
    OptText exchange;
    OptF64 tick_size;

    bool operator==(const SymbolMatch&) const = default;
};

// What a refresh fetch brings: the back-end's whole list, or nothing when
// the back-end fetches no such list (its lists arrive by push) and the
// caller must keep what it holds. An empty list means there is none.
template <class T>
using FetchedList = std::optional<std::vector<T>>;

class Broker {
public:
    virtual ~Broker() = default;

    // Returns the back-end's confirmation text.
    virtual Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                            const std::string& order_type, double quantity,
                                            std::optional<double> limit_price, std::optional<double> stop_price,
                                            const std::string& tif, const OptText& position_effect,
                                            const OptText& instrument_id) = 0;
    virtual Result<std::string> cancel_order(const std::string& account_id, const std::string& order_id) = 0;
    virtual Result<std::string> close_position(const std::string& position_code, const std::string& symbol) = 0;
    virtual Result<std::vector<SymbolMatch>> search_symbols(const std::string& text) = 0;
    virtual Result<Instrument> instrument_info(const std::string& symbol) = 0;
    virtual Result<void> switch_account(const std::string& account_id) = 0;
    virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols) = 0;
    virtual Result<void> subscribe_depth(const std::vector<std::string>& add, const std::vector<std::string>& remove) = 0;
    virtual Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                                  const std::vector<std::string>& remove) = 0;
    virtual Result<FetchedList<Position>> fetch_positions() = 0;
    virtual Result<FetchedList<Order>> fetch_orders() = 0;
    // A fixed text ("dxtrade", "ibkr"); cannot fail.
    virtual std::string broker_name() = 0;
    // The account the next order or close would name; none when it names
    // none. It moves only with a switch this program asked for and that
    // succeeded, never with what the server pushes.
    virtual std::optional<std::string> trading_account() const = 0;
    // Window in Unix epoch milliseconds.
    virtual Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) = 0;
    virtual Result<void> issue_short_locate(const std::string& symbol, std::int64_t quantity) = 0;
    virtual Result<void> accept_short_locate(const std::string& short_locate_order_id) = 0;
    virtual Result<void> decline_short_locate(const std::string& locate_id) = 0;
    virtual void disconnect() = 0;
};

}  // namespace velquor
