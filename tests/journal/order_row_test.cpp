/*
 * Tests the journal's order row: the orders table's SQL text, the columns and raw_json that
 * write_order_row stores for one Order, the JSON text order_raw_json gives numbers, strings and
 * legs, and how repeated writes of one order id and version resolve. RowFile gives each case a
 * fresh database file, table and prepared statement. The fixture's query reads rows back as Cell
 * vectors, so whole rows can be compared at once. raw_json_member cuts one member's text out of
 * the JSON so formatting can be checked member by member.
 */
#include "journal/order_row.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "journal_fixture.hpp"

namespace velquor {
namespace {

using testing_journal::Cell;
using testing_journal::query;
using testing_journal::Row;
using testing_journal::TempDir;
using testing_journal::working_order;

// Marks a SQL NULL cell in expected rows, the value query's rows are compared against for NULL
// columns.
constexpr std::monostate null{};

// One journal file with its table and prepared row statement.
class RowFile {
public:
    // dir_ is declared before path_, so the temporary directory exists when path_ is built from
    // it. Opening, creating the table and preparing each throw on failure, so a constructed
    // RowFile always holds both a connection and a statement.
    RowFile() : path_(dir_.file("orders.db")) {
        auto db = SqliteConnection::open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!db) throw std::runtime_error(db.error().message);
        db_.emplace(std::move(*db));
        if (!db_->exec_batch(kOrdersTableSql)) throw std::runtime_error("table");
        auto st = db_->prepare(kOrderRowSql, SQLITE_PREPARE_PERSISTENT);
        if (!st) throw std::runtime_error(st.error().message);
        row_.emplace(std::move(*st));
    }

    void write(std::string_view account, const Order& o) {
        auto r = write_order_row(*row_, account, o);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
    std::optional<SqliteConnection> db_;
    std::optional<SqliteStatement> row_;  // declared last: finalized first
};

// Every column except id and logged_at, in table order, so each result row lines up cell by cell
// with a Case's want; ORDER BY id returns rows in insertion order.
const char* const kColumns =
    "SELECT account_id, order_id, order_chain_id, version, instrument, side, order_type, status, "
    "final_status, quantity, limit_price, average_price, filled_quantity, tif, issue_time, "
    "transaction_time, raw_json FROM orders ORDER BY id";

TEST(OrdersTable, StoredTextIsTheTableStatement) {
    const std::pair<const char*, const char*> columns[] = {
        {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"logged_at", "TEXT NOT NULL DEFAULT (datetime('now'))"},
        {"account_id", "TEXT"}, {"order_id", "TEXT"}, {"order_chain_id", "TEXT"}, {"version", "INTEGER"},
        {"instrument", "TEXT"}, {"side", "TEXT"}, {"order_type", "TEXT"}, {"status", "TEXT"},
        {"final_status", "INTEGER"}, {"quantity", "REAL"}, {"limit_price", "REAL"}, {"average_price", "REAL"},
        {"filled_quantity", "REAL"}, {"tif", "TEXT"}, {"issue_time", "TEXT"}, {"transaction_time", "TEXT"},
        {"raw_json", "TEXT"},
    };
    std::string body;
    // Each line is 12 spaces, the name padded to 17 characters, then the declaration and ",\n". No
    // name exceeds 17 characters, so a TEXT column's line is 12 + 17 + 4 + 2 = 35 characters.
    for (auto [name, decl] : columns) body += fmt::format("{:12}{:<17}{},\n", "", name, decl);
    body += "            UNIQUE(order_id, version)\n        )";

    EXPECT_EQ(kOrdersTableSql, "CREATE TABLE IF NOT EXISTS orders (\n" + body + ";");
    // The lengths pin both statements to exact text: a 36-character prefix, a 782-character body
    // and the semicolon make 819.
    EXPECT_EQ(kOrdersTableSql.size(), 819u);
    EXPECT_EQ(kOrderRowSql.size(), 393u);

    RowFile f;
    auto stored = query(f.path(), "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'orders'");
    ASSERT_EQ(stored.size(), 1u);
    // SQLite stores the table text in sqlite_master with IF NOT EXISTS dropped and no trailing
    // semicolon, which is why only the prefix differs from kOrdersTableSql.
    EXPECT_EQ(std::get<std::string>(stored[0][0]), "CREATE TABLE orders (\n" + body);
}

TEST(OrderRow, ColumnsAndRawJson) {
    Order full = working_order("481", 3);
    // instruments has no raw_json key or column, so setting it must leave the expected row
    // unchanged.
    full.instruments = nlohmann::json{{"id", 1}};  // never journalled
    full.createdTime = 1709649001123;
    full.modifiedTime = 1709649002456;
    full.lastFillTime = 1709649002456;

    Order final_nan;
    final_nan.orderId = "9";
    final_nan.finalStatus = true;
    final_nan.tif = "GTC";
    final_nan.timeInForce = "DAY";
    final_nan.legs = std::vector<OrderLeg>{};
    final_nan.quantity = 100.0;
    final_nan.limitPrice = std::nan("");

    Order quoted;
    quoted.instrument = "BRK \"B\"\nX";

    struct Case {
        const char* name;
        std::string account;
        Order order;
        Row want;
    };
    // The account column comes from write_order_row's argument while raw_json's account comes from
    // the Order, so case two stores ACC-1 beside ACC-7. An empty account is stored as empty text,
    // not NULL. finalStatus becomes INTEGER 0 or 1, and the tif column takes tif rather than
    // timeInForce while raw_json keeps both. A NaN price is NULL in the column and null in the
    // JSON.
    const Case cases[] = {
        {"every field absent, empty account", "", Order{},
         {std::string(), null, null, null, null, null, null, null, null, null, null, null, null, null, null, null,
          std::string(R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
                      R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
                      R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
                      R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
                      R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,)"
                      R"("rejectReason":null,"timeInForce":null})")}},
        {"working order; the batch's account wins", "ACC-1", full,
         {std::string("ACC-1"), std::string("481"), std::string("481"), std::int64_t{3}, std::string("AAPL"),
          std::string("BUY"), std::string("LIMIT"), std::string("WORKING"), std::int64_t{0}, 100.0, 187.25, 187.2,
          40.0, std::string("DAY"), std::string("2024-03-05T14:30:01.123Z"), std::string("2024-03-05T14:30:02.456Z"),
          std::string(R"({"account":"ACC-7","orderId":"481","orderCode":"OC-481","version":3,)"
                      R"("clientOrderId":"web-5d1c","actionCode":"NEW","legCount":1,"type":"LIMIT",)"
                      R"("instrument":"AAPL","status":"WORKING","finalStatus":false,"side":"BUY","tif":"DAY",)"
                      R"("legs":[{"instrument":"AAPL","positionEffect":"OPENING","price":187.25,"legRatio":1.0,)"
                      R"("quantity":100.0,"filledQuantity":40.0,"remainingQuantity":60.0,"averagePrice":187.2}],)"
                      R"("issueTime":"2024-03-05T14:30:01.123Z","transactionTime":"2024-03-05T14:30:02.456Z",)"
                      R"("orderChainId":"481","quantity":100.0,"limitPrice":187.25,"averagePrice":187.2,)"
                      R"("filledQuantity":40.0,"remainingQuantity":60.0,"rejectReason":null,"timeInForce":"DAY"})")}},
        {"final, tif apart from timeInForce, NaN price stored as NULL", "A", final_nan,
         {std::string("A"), std::string("9"), null, null, null, null, null, null, std::int64_t{1}, 100.0, null, null,
          null, std::string("GTC"), null, null,
          std::string(R"({"account":null,"orderId":"9","orderCode":null,"version":null,"clientOrderId":null,)"
                      R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
                      R"("finalStatus":true,"side":null,"tif":"GTC","legs":[],"issueTime":null,)"
                      R"("transactionTime":null,"orderChainId":null,"quantity":100.0,"limitPrice":null,)"
                      R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,)"
                      R"("rejectReason":null,"timeInForce":"DAY"})")}},
        {"quote and line feed: stored as is, escaped in JSON", "A", quoted,
         {std::string("A"), null, null, null, std::string("BRK \"B\"\nX"), null, null, null, null, null, null, null,
          null, null, null, null,
          std::string(R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
                      R"("actionCode":null,"legCount":null,"type":null,"instrument":"BRK \"B\"\nX","status":null,)"
                      R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
                      R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
                      R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,)"
                      R"("rejectReason":null,"timeInForce":null})")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new file per case keeps each table at exactly one row, which the single-row assertion
        // relies on.
        RowFile f;
        f.write(c.account, c.order);
        auto rows = query(f.path(), kColumns);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], c.want);
        auto stamp = query(f.path(), "SELECT logged_at FROM orders");
        // logged_at is filled by the column default datetime('now'), so only its shape can be
        // checked.
        EXPECT_TRUE(std::regex_match(std::get<std::string>(stamp[0][0]),
                                     std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    }
}

// Example: for key quantity and next key limitPrice, to lands on the comma before "limitPrice",
// from on "quantity", and the text between is the value, such as 100.0. Searching backwards picks
// the top-level member rather than a same-named one inside legs. "<missing>" makes a failed lookup
// show up plainly in the assertion message.
std::string raw_json_member(const std::string& json, const std::string& key, const std::string& next_key) {
    // The next key is unique, so the member is the last `key` before it.
    auto to = json.find(",\"" + next_key + "\":");
    if (to == std::string::npos) return "<missing>";
    auto from = json.rfind("\"" + key + "\":", to);
    if (from == std::string::npos) return "<missing>";
    // Skips the key plus its two quotes and colon: for quantity, 8 + 3 = 11 characters, landing on
    // the value's first character.
    from += key.size() + 3;
    return json.substr(from, to - from);
}

TEST(OrderRawJson, NumberForms) {
    const double max = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    // Integral values keep a .0 and others print in shortest round-trip form. The cases show fixed
    // notation up to 9999999999999998.0 and down to 0.00001234, exponent form from 1e16 and at
    // 1.5e-6, -0.0 keeping its sign, and NaN and both infinities written as null.
    const std::pair<double, const char*> cases[] = {
        {100.0, "100.0"}, {0.5, "0.5"}, {-2.5, "-2.5"}, {0.0, "0.0"}, {-0.0, "-0.0"},
        {0.00001, "0.00001"}, {0.00001234, "0.00001234"}, {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"}, {0.0000015, "1.5e-6"}, {123456789e20, "1.23456789e+28"}, {max, "1.7976931348623157e+308"},
        {-max, "-1.7976931348623157e+308"}, {5e-324, "5e-324"}, {std::nan(""), "null"}, {inf, "null"},
        {-inf, "null"},
    };
    for (auto [value, text] : cases) {
        Order o;
        o.quantity = value;
        // One default leg makes the leg's price member present, so the same value checks the
        // top-level and the leg formatting together.
        o.legs = std::vector<OrderLeg>{OrderLeg{}};
        o.legs->front().price = value;
        const std::string json = order_raw_json(o);
        EXPECT_EQ(raw_json_member(json, "quantity", "limitPrice"), text) << value;
        EXPECT_EQ(raw_json_member(json, "price", "legRatio"), text) << value;
    }
    // Integers print exactly across the whole int64 range, with no .0 suffix.
    const std::pair<std::int64_t, const char*> integers[] = {
        {0, "0"}, {-7, "-7"}, {INT64_MIN, "-9223372036854775808"}, {INT64_MAX, "9223372036854775807"}};
    for (auto [value, text] : integers) {
        Order o;
        o.version = value;
        o.legCount = value;
        const std::string json = order_raw_json(o);
        EXPECT_EQ(raw_json_member(json, "version", "clientOrderId"), text);
        EXPECT_EQ(raw_json_member(json, "legCount", "type"), text);
    }
}

TEST(OrderRawJson, TextEscapesAndLegs) {
    const std::pair<std::string, const char*> texts[] = {
        {"", R"("")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x01\x1f\x0b", 3) + std::string(1, '\0'), R"("\u0001\u001f\u000b\u0000")"},
        {"\x7f \xc3\xa9\xe2\x82\xac", "\"\x7f \xc3\xa9\xe2\x82\xac\""},
    };
    for (const auto& [value, text] : texts) {
        Order o;
        o.clientOrderId = value;
        EXPECT_EQ(raw_json_member(order_raw_json(o), "clientOrderId", "actionCode"), text);
    }

    Order o;
    // Absent legs give null while an empty vector gives [], so the two states stay distinguishable
    // in raw_json.
    EXPECT_EQ(raw_json_member(order_raw_json(o), "legs", "issueTime"), "null");
    o.legs = std::vector<OrderLeg>{};
    EXPECT_EQ(raw_json_member(order_raw_json(o), "legs", "issueTime"), "[]");
    // OrderLeg's aggregate order matches the JSON key order: instrument, positionEffect, price,
    // legRatio, quantity, filledQuantity, remainingQuantity, averagePrice. The second, default leg
    // shows every absent member written as null.
    o.legs = std::vector<OrderLeg>{{"MSFT", "CLOSING", 410.5, 2.0, 3.0, 1.0, 2.0, 410.25}, OrderLeg{}};
    EXPECT_EQ(raw_json_member(order_raw_json(o), "legs", "issueTime"),
              R"([{"instrument":"MSFT","positionEffect":"CLOSING","price":410.5,"legRatio":2.0,"quantity":3.0,)"
              R"("filledQuantity":1.0,"remainingQuantity":2.0,"averagePrice":410.25},)"
              R"({"instrument":null,"positionEffect":null,"price":null,"legRatio":null,"quantity":null,)"
              R"("filledQuantity":null,"remainingQuantity":null,"averagePrice":null}])");
}

TEST(OrderRow, ReplaceKeepsTheLastWriteOfAnIdAndVersion) {
    Order filled = working_order("481", 3);
    filled.status = "FILLED";
    Order no_version = working_order("481", 0);
    no_version.version.reset();
    Order no_id = working_order("", 3);
    no_id.orderId.reset();

    struct Case {
        const char* name;
        Order first, second;
        std::vector<Row> want;  // id, status
    };
    // A repeat of one order_id and version collides on UNIQUE(order_id, version): only the second
    // write's row remains, and it has id 2 rather than the first row's id 1. SQLite treats NULLs
    // in a UNIQUE constraint as distinct, so a missing version or order id never collides and each
    // write adds a row.
    const Case cases[] = {
        {"same id and version: replaced, new id", working_order("481", 3), filled,
         {{std::int64_t{2}, std::string("FILLED")}}},
        {"versions 1 and 2", working_order("481", 1), working_order("481", 2),
         {{std::int64_t{1}, std::string("WORKING")}, {std::int64_t{2}, std::string("WORKING")}}},
        {"no version: every write adds", no_version, no_version,
         {{std::int64_t{1}, std::string("WORKING")}, {std::int64_t{2}, std::string("WORKING")}}},
        {"no order id: every write adds", no_id, no_id,
         {{std::int64_t{1}, std::string("WORKING")}, {std::int64_t{2}, std::string("WORKING")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table so the expected ids begin at 1.
        RowFile f;
        f.write("A", c.first);
        f.write("A", c.second);
        EXPECT_EQ(query(f.path(), "SELECT id, status FROM orders ORDER BY id"), c.want);
    }
}

}  // namespace
}  // namespace velquor
