#pragma once
// A scratch folder and a plain reader for the journal tests.

#include "support/temp_dir.hpp"
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "velquor/model/records.hpp"

namespace velquor::testing_journal {

struct TempDir : velquor::testing::TempDir {
    TempDir() : velquor::testing::TempDir("velquor-journal") {}
};

// NULL, INTEGER, REAL, TEXT: the storage class is part of what is checked.
using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Cell>;

// Runs `sql` on its own connection (the file must exist) and returns every row.
inline std::vector<Row> query(const std::string& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "open failed";
        sqlite3_close(db);
        throw std::runtime_error(msg);
    }
    sqlite3_busy_timeout(db, 30000);
    std::vector<Row> rows;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = SQLITE_ROW;
    while (rc == SQLITE_ROW && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(st, i)}); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(st, i)); break;
                case SQLITE_NULL: row.emplace_back(std::monostate{}); break;
                default: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    row.emplace_back(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    std::string msg = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (!msg.empty()) throw std::runtime_error(msg);
    return rows;
}

// Runs `sql` (statements without result rows) on its own connection, which
// creates the file when it is missing.
inline void exec_sql(const std::string& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    std::string msg = rc == SQLITE_OK ? "" : (db ? sqlite3_errmsg(db) : "open failed");
    sqlite3_close(db);
    if (!msg.empty()) throw std::runtime_error(msg);
}

inline std::int64_t count_rows(const std::string& db_path) {
    return std::get<std::int64_t>(query(db_path, "SELECT count(*) FROM orders").at(0).at(0));
}

// 0 while the file or its table is not there yet.
inline std::int64_t count_rows_or_zero(const std::string& db_path) {
    try {
        return std::filesystem::exists(db_path) ? count_rows(db_path) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// A working DXtrade limit order, partly filled.
inline Order working_order(std::string id, std::int64_t version) {
    Order o;
    o.account = "ACC-7";
    o.orderId = id;
    o.orderCode = "OC-" + id;
    o.version = version;
    o.clientOrderId = "web-5d1c";
    o.actionCode = "NEW";
    o.legCount = 1;
    o.type = "LIMIT";
    o.instrument = "AAPL";
    o.status = "WORKING";
    o.finalStatus = false;
    o.side = "BUY";
    o.tif = "DAY";
    o.legs = std::vector<OrderLeg>{{"AAPL", "OPENING", 187.25, 1.0, 100.0, 40.0, 60.0, 187.2}};
    o.issueTime = "2024-03-05T14:30:01.123Z";
    o.transactionTime = "2024-03-05T14:30:02.456Z";
    o.orderChainId = id;
    o.quantity = 100.0;
    o.limitPrice = 187.25;
    o.averagePrice = 187.2;
    o.filledQuantity = 40.0;
    o.remainingQuantity = 60.0;
    o.timeInForce = "DAY";
    return o;
}

}  // namespace velquor::testing_journal
