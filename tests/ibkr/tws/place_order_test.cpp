// Golden bytes of the order requests, laid out for several server versions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velquor/ibkr/tws/messages.hpp"

namespace velquor::tws {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// Joins every field of every line with a NUL after each. Lines only group fields for reading and
// add no bytes: {{"3","7"}} becomes "3\0" followed by "7\0".
std::string payload(const Lines& lines) {
    std::string out;
    for (const auto& line : lines)
        for (const auto& f : line) {
            out += f;
            out.push_back('\0');
        }
    return out;
}

// DBL_MAX written out in full. It fills five fields of the last line of every golden body.
const std::string U = "1.7976931348623157E308";

// A SMART-routed US-dollar stock, the only contract these golden bodies spell out.
Contract stock(std::string symbol) {
    Contract c;
    c.symbol = std::move(symbol);
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

// Buys 100 at a 150.25 limit, DAY, for DU111. The other tests start from this order and change one
// field at a time.
Order limit_buy() {
    Order o;
    o.action = Action::Buy;
    o.total_quantity = 100;
    o.order_type = "LMT";
    o.limit_price = 150.25;
    o.tif = TimeInForce::Day;
    o.account = "DU111";
    return o;
}

// The fields every version shares, from the contract to the randomize flags.
Lines common_body(const std::string& action, const std::string& qty, const std::string& type, const std::string& limit,
                  const std::string& tif, bool model_code) {
    // Empty strings are fields sent empty, each still ending in one NUL. The second line carries
    // the action, quantity, order type and limit price given by the caller.
    Lines l = {
        {"0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", "", "", ""},
        {action, qty, type, limit, ""},
        {tif, "", "DU111", "", "0", "", "1", "0", "0", "0", "0", "0", "0", "0"},
        {""},
        {"0", "", ""},
        {"", "", ""},
        {""},
    };
    // With model_code, one empty field is added after the seven lines above. Every caller here
    // passes true.
    if (model_code) l.push_back({""});
    Lines rest = {
        {"0", "", "-1"},
        {"0"},
        {"", "", "0", "", "", "0", "0", "", "0", "", "", "", "", "", "0"},
        {"", "", "", "", "0", ""},
        {"", ""},
        {"", "", ""},
        {"", "", ""},
        {""},
        {"0", "", "", "0", "0"},
        {"", ""},
        {"0", "", "0"},
        {"0", "0"},
        {"0", "", U, U, U, U, U, "0"},
    };
    l.insert(l.end(), rest.begin(), rest.end());
    return l;
}

// The same order at versions 176 and 120. Both share common_body, but 120 puts an extra "45"
// before the order id and ends after three tail lines, where 176 has ten.
TEST(PlaceOrder, GoldenBytesPerServerVersion) {
    Lines v176 = {{"3", "1001"}};
    for (auto& line : common_body("BUY", "100", "LMT", "150.25", "DAY", true)) v176.push_back(line);
    // The tail 176 adds after the common body; "1","0","0" are its only non-empty fields.
    Lines tail176 = {{""}, {"", ""}, {""}, {"", ""}, {"", ""}, {"1", "0", "0"}, {"", "", ""}, {"0"}, {""}, {""}};
    v176.insert(v176.end(), tail176.begin(), tail176.end());

    Lines v120 = {{"3", "45", "1001"}};
    for (auto& line : common_body("BUY", "100", "LMT", "150.25", "DAY", true)) v120.push_back(line);
    Lines tail120 = {{""}, {"", ""}, {""}};
    v120.insert(v120.end(), tail120.begin(), tail120.end());

    auto got176 = encode_place_order(1001, stock("AAPL"), limit_buy(), 176);
    ASSERT_TRUE(got176);
    EXPECT_EQ(*got176, payload(v176));
    auto got120 = encode_place_order(1001, stock("AAPL"), limit_buy(), 120);
    ASSERT_TRUE(got120);
    EXPECT_EQ(*got120, payload(v120));
}

TEST(PlaceOrder, MarketSellGoodTillCancelledHasNoPrices) {
    Order o = limit_buy();
    o.action = Action::Sell;
    o.order_type = "MKT";
    o.limit_price.reset();
    o.tif = TimeInForce::GoodTillCancelled;
    // A fractional quantity is accepted at 176 and written as "2.5". The reset limit price goes
    // out as an empty field.
    o.total_quantity = 2.5;
    Lines want = {{"3", "7"}};
    for (auto& line : common_body("SELL", "2.5", "MKT", "", "GTC", true)) want.push_back(line);
    Lines tail = {{""}, {"", ""}, {""}, {"", ""}, {"", ""}, {"1", "0", "0"}, {"", "", ""}, {"0"}, {""}, {""}};
    want.insert(want.end(), tail.begin(), tail.end());
    auto got = encode_place_order(7, stock("AAPL"), o, 176);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, payload(want));
}

// Each case must be refused by the encoder: a NaN limit, an infinite quantity, a fraction at
// server version 100, and a BAG contract.
TEST(PlaceOrder, RefusesWhatTheWireCannotCarry) {
    struct Case {
        const char* name;
        Order order;
        Contract contract;
        int server_version;
    };
    auto nan_price = limit_buy();
    nan_price.limit_price = std::numeric_limits<double>::quiet_NaN();
    auto inf_qty = limit_buy();
    inf_qty.total_quantity = std::numeric_limits<double>::infinity();
    auto fraction = limit_buy();
    fraction.total_quantity = 0.5;
    auto bag = stock("AAPL");
    bag.sec_type = "BAG";
    std::vector<Case> cases = {
        {"nan limit", nan_price, stock("AAPL"), 176},
        {"infinite quantity", inf_qty, stock("AAPL"), 176},
        {"fraction before fractional sizes", fraction, stock("AAPL"), 100},
        {"combo", limit_buy(), bag, 176},
    };
    for (const auto& c : cases) EXPECT_FALSE(encode_place_order(1, c.contract, c.order, c.server_version)) << c.name;
    // The same half-share order encodes at 101, so fractions are refused only below that version.
    EXPECT_TRUE(encode_place_order(1, stock("AAPL"), fraction, 101));
}

TEST(CancelOrder, ManualCancelTimeFromServerVersion169) {
    using namespace std::string_literals;
    // From 169 the cancel gains one empty field after the order id. A negative id keeps its sign
    // ("-5").
    EXPECT_EQ(encode_cancel_order(1001, "", 168), "4\0001\0001001\0"s);
    EXPECT_EQ(encode_cancel_order(1001, "", 169), "4\0001\0001001\0\0"s);
    EXPECT_EQ(encode_cancel_order(-5, "", 176), "4\0001\000-5\0\0"s);
}

TEST(Requests, SmallLayouts) {
    using namespace std::string_literals;
    struct Case {
        std::string got, want;
    };
    // The message id comes first, then, for most of these, a version field, then the arguments,
    // each NUL-terminated. The handshake differs: "API\0", a 4-byte length 9, then the 9
    // characters "v100..176".
    std::vector<Case> cases = {
        {encode_handshake(), "API\0\0\0\0\x09v100..176"s},
        {encode_start_api(2001), "71\0002\0002001\0\0"s},
        {encode_req_managed_accounts(), "17\0001\0"s},
        {encode_req_account_summary(1073741824, "All", "NetLiquidation,$LEDGER:ALL"),
         "62\0001\0001073741824\0All\0NetLiquidation,$LEDGER:ALL\0"s},
        {encode_cancel_account_summary(5), "63\0001\0005\0"s},
        {encode_req_positions(), "61\0001\0"s},
        {encode_cancel_positions(), "64\0001\0"s},
        {encode_req_all_open_orders(), "16\0001\0"s},
        {*encode_req_pnl(9, "DU111", "", 127), "92\0009\0DU111\0\0"s},
        {encode_cancel_pnl(9), "93\0009\0"s},
        {*encode_req_matching_symbols(3, "app", 108), "81\0003\0app\0"s},
        {*encode_req_contract_details(4, stock("AAPL"), 175), "9\0008\0004\0000\0AAPL\0STK\0\0000\0\0\0SMART\0\0USD\0\0\0000\0\0\0"s},
        {*encode_req_contract_details(4, stock("AAPL"), 176), "9\0008\0004\0000\0AAPL\0STK\0\0000\0\0\0SMART\0\0USD\0\0\0000\0\0\0\0"s},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // One version below the first that carries each request (127 for pnl, 108 for matching
    // symbols), encoding fails.
    EXPECT_FALSE(encode_req_pnl(9, "DU111", "", 126));
    EXPECT_FALSE(encode_req_matching_symbols(3, "app", 107));
}

}  // namespace
}  // namespace velquor::tws
