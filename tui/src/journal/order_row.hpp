#pragma once
// The journal table `orders` and the one statement that writes a row of it.

#include <string>
#include <string_view>

#include "journal/sqlite.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

inline constexpr std::string_view kOrdersTableSql =
    "CREATE TABLE IF NOT EXISTS orders (\n"
    "            id               INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            logged_at        TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "            account_id       TEXT,\n"
    "            order_id         TEXT,\n"
    "            order_chain_id   TEXT,\n"
    "            version          INTEGER,\n"
    "            instrument       TEXT,\n"
    "            side             TEXT,\n"
    "            order_type       TEXT,\n"
    "            status           TEXT,\n"
    "            final_status     INTEGER,\n"
    "            quantity         REAL,\n"
    "            limit_price      REAL,\n"
    "            average_price    REAL,\n"
    "            filled_quantity  REAL,\n"
    "            tif              TEXT,\n"
    "            issue_time       TEXT,\n"
    "            transaction_time TEXT,\n"
    "            raw_json         TEXT,\n"
    "            UNIQUE(order_id, version)\n"
    "        );";

inline constexpr std::string_view kOrderRowSql =
    "INSERT OR REPLACE INTO orders (\n"
    "            account_id, order_id, order_chain_id, version,\n"
    "            instrument, side, order_type, status, final_status,\n"
    "            quantity, limit_price, average_price, filled_quantity,\n"
    "            tif, issue_time, transaction_time, raw_json\n"
    "        ) VALUES (\n"
    "            ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17\n"
    "        )";

// The compact JSON kept in `raw_json`: 24 keys, absent values as null.
std::string order_raw_json(const Order& order);

// Binds, steps and resets the prepared row statement once. The account id is
// the batch's, not the order's own `account`. The caller decides the
// transaction.
SqliteResult<void> write_order_row(SqliteStatement& row, std::string_view account_id, const Order& order);

}  // namespace velquor
