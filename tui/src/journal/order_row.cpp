/*
 * Writes one order as a row of the journal table: the batch's account id, sixteen order fields and
 * the order's JSON are bound as parameters 1 to 17 of the prepared insert, which is stepped once
 * and reset for reuse.
 */
#include "journal/order_row.hpp"

#include <exception>

namespace velquor {
namespace {

// One overload per optional field type; an absent value binds NULL.
SqliteResult<void> bind(SqliteStatement& s, int i, const OptText& v) {
    return v ? s.bind_text(i, *v) : s.bind_null(i);
}
SqliteResult<void> bind(SqliteStatement& s, int i, const OptI64& v) {
    return v ? s.bind_int64(i, *v) : s.bind_null(i);
}
SqliteResult<void> bind(SqliteStatement& s, int i, const OptF64& v) {
    // A NaN goes in as it is; SQLite stores it as NULL.
    return v ? s.bind_double(i, *v) : s.bind_null(i);
}
// Stored as integer 1 or 0, matching the INTEGER column.
SqliteResult<void> bind(SqliteStatement& s, int i, const OptBool& v) {
    return v ? s.bind_int64(i, *v ? 1 : 0) : s.bind_null(i);
}

SqliteResult<void> bind_row(SqliteStatement& s, std::string_view account_id, const Order& o,
                            std::string_view raw_json) {
    // Each bind runs only while every bind before it succeeded, so r carries the first failure.
    SqliteResult<void> r = s.bind_text(1, account_id);
    if (r) r = bind(s, 2, o.orderId);
    if (r) r = bind(s, 3, o.orderChainId);
    if (r) r = bind(s, 4, o.version);
    if (r) r = bind(s, 5, o.instrument);
    if (r) r = bind(s, 6, o.side);
    if (r) r = bind(s, 7, o.type);
    if (r) r = bind(s, 8, o.status);
    if (r) r = bind(s, 9, o.finalStatus);
    if (r) r = bind(s, 10, o.quantity);
    if (r) r = bind(s, 11, o.limitPrice);
    if (r) r = bind(s, 12, o.averagePrice);
    if (r) r = bind(s, 13, o.filledQuantity);
    if (r) r = bind(s, 14, o.tif);
    if (r) r = bind(s, 15, o.issueTime);
    if (r) r = bind(s, 16, o.transactionTime);
    if (r) r = s.bind_text(17, raw_json);
    return r;
}

}  // namespace

SqliteResult<void> write_order_row(SqliteStatement& row, std::string_view account_id, const Order& order) {
    std::string raw_json;
    try {
        raw_json = order_raw_json(order);
    } catch (const std::exception&) {
        raw_json.clear();  // the row is still worth keeping without its JSON
    }
    if (auto bound = bind_row(row, account_id, order, raw_json); !bound) return bound;

    SqliteResult<int> stepped = row.step();
    // Reset before checking the step, so the statement is ready for the next row even after a
    // failed step; the step's error is reported first.
    SqliteResult<void> reset = row.reset();
    if (!stepped) return unexpected(std::move(stepped).error());
    if (*stepped != SQLITE_DONE) return unexpected(SqliteError{*stepped, "statement returned a row"});
    return reset;
}

}  // namespace velquor
