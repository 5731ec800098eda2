/*
 * Declares the builders for the fake gateway's messages, each returning a Fields list that framed
 * turns into bytes, along with the placeholder texts and the structs a test fills to shape
 * contract details, symbol search hits and open orders. Builders that take a server version change
 * their layout with it, while the others always emit the same fields for the same arguments.
 */
#pragma once
// What a TWS / IB Gateway writes, message by message, as lists of text
// fields. Written from the gateway's side of the protocol, apart from the
// client's decoders, so each checks the other.

#include <string>
#include <vector>

namespace velquor::fake {

using Fields = std::vector<std::string>;

// The text of the largest finite double and of the largest 32-bit int, written where a field holds
// no value.
inline const std::string kUnsetDouble = "1.7976931348623157E308";
inline const std::string kUnsetInt = "2147483647";

// Length-prefixed payload of NUL-terminated fields.
std::string framed(const Fields& fields);

Fields next_valid_id(int order_id);
Fields managed_accounts(const std::string& list);
Fields error_message(int server_version, int id, int code, const std::string& text);
// perm_id is "987654" when the caller leaves it out.
Fields order_status(int server_version, int order_id, const std::string& status, const std::string& filled,
                    const std::string& remaining, const std::string& avg_price, const std::string& perm_id = "987654");
Fields open_order_end();
Fields position(const std::string& account, int con_id, const std::string& symbol, const std::string& quantity,
                const std::string& avg_cost);
Fields position_end();
Fields account_summary(int req_id, const std::string& account, const std::string& tag, const std::string& value,
                       const std::string& currency);
Fields account_summary_end(int req_id);
Fields pnl(int server_version, int req_id, const std::string& daily, const std::string& unrealized,
           const std::string& realized);
Fields execution_report(int server_version, int req_id, int order_id, const std::string& exec_id);
Fields commission_report(const std::string& exec_id, const std::string& commission);
Fields current_time(long long epoch_seconds);

// The defaults describe one listing with the values shown; multiplier starts empty and is then
// sent as an empty field.
struct FakeContractDetails {
    int con_id = 265598;
    std::string symbol = "AAPL";
    std::string sec_type = "STK";
    std::string currency = "USD";
    std::string multiplier;
    std::string min_tick = "0.01";
    std::string long_name = "APPLE INC";
    std::string trading_hours = "20240102:0400-20240102:2000;20240103:0400-20240103:2000";
};
Fields contract_data(int server_version, int req_id, const FakeContractDetails& d);
Fields contract_data_end(int req_id);

// con_id 0 and an empty symbol are the defaults, so a test sets both; description is sent only
// from version 176.
struct FakeDescription {
    int con_id = 0;
    std::string symbol;
    std::string sec_type = "STK";
    std::string primary_exchange = "NASDAQ";
    std::string currency = "USD";
    std::vector<std::string> derivative_types;
    std::string description;
};
Fields symbol_samples(int server_version, int req_id, const std::vector<FakeDescription>& hits);

// combo_legs, smart_combo_params and algo_params set how many placeholder entries open_order
// writes, with algo_params used only when algo_strategy is non-empty; condition_types holds one
// type per condition.
struct FakeOpenOrder {
    int order_id = 1;
    int con_id = 265598;
    std::string symbol = "AAPL";
    std::string sec_type = "STK";
    std::string exchange = "SMART";
    std::string currency = "USD";
    std::string action = "BUY";
    std::string quantity = "100";
    std::string order_type = "LMT";
    std::string limit_price = "150.25";
    std::string aux_price = "0.0";
    std::string tif = "DAY";
    std::string account = "DU111";
    int client_id = 7;
    std::string perm_id = "1234567890";
    bool outside_rth = false;
    std::string status = "Submitted";
    // Parts of the layout that only some orders carry.
    std::string delta_neutral_order_type;
    int combo_legs = 0;
    int smart_combo_params = 0;
    // Left unset, no scale group is sent; a positive numeric value adds it.
    std::string scale_price_increment = kUnsetDouble;
    std::string hedge_type;
    bool delta_neutral_contract = false;
    std::string algo_strategy;
    int algo_params = 0;
    std::vector<int> condition_types;
};
Fields open_order(int server_version, const FakeOpenOrder& o);

}  // namespace velquor::fake
