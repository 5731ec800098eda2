/*
 * Fetches one account's open positions from TWS as a single snapshot. read_position_list opens the
 * positions subscription and folds each update for the wanted account into a list keyed by account
 * and contract id. It stops at the end marker, an error, a closed stream or the deadline.
 * ib_positions logs any failure and passes the result through unchanged.
 */
#include "velquor/ibkr/positions_fetch.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "velquor/log.hpp"
#include "velquor/model/tws_convert.hpp"

namespace velquor {
namespace {

// The uid joins account and contract id, so account U1 with con_id 265598 gives "U1-265598". Cost
// is the absolute size times average cost, so a short of -10 at 5.0 gives 50.
Position to_position(const tws::Position& p) {
    Position out;
    const std::string con_id = int_to_text(p.contract.con_id);
    out.uid = p.account + "-" + con_id;
    out.accountId = p.account;
    out.positionKey = PositionKey{con_id, display_to_text(p.contract.symbol)};
    out.quantity = p.position;
    out.cost = std::fabs(p.position) * p.average_cost;
    out.costBasis = p.average_cost;
    out.symbol = display_to_text(p.contract.symbol);
    return out;
}

Expected<std::vector<Position>, std::string> read_position_list(tws::TwsClient& client, const std::string& account,
                                                                std::chrono::milliseconds list_timeout) {
    auto sub = client.positions();
    if (!sub) return unexpected(sub.error().display());
    // Counted from the request: position updates that keep coming must not
    // hold the caller past it.
    const auto deadline = std::chrono::steady_clock::now() + list_timeout;
    std::vector<Position> list;
    for (;;) {
        // next_until yields no item both when the deadline passes and when the stream has ended;
        // ended() tells the two apart.
        auto item = sub->next_until(deadline);
        if (!item) {
            if (sub->ended()) return unexpected(std::string("the positions list ended before its end marker"));
            return unexpected(fmt::format("TWS did not finish the positions list within {} ms", list_timeout.count()));
        }
        if (std::holds_alternative<tws::PositionEnd>(*item)) return list;
        if (auto* err = std::get_if<tws::TwsError>(&*item)) return unexpected(err->display());
        const auto& p = std::get<tws::Position>(*item);
        // Updates for other accounts reachable through the same connection are skipped.
        if (p.account != account) continue;
        Position pos = to_position(p);
        // A repeated contract replaces its earlier entry and a zero quantity removes it, so closed
        // positions never appear in the result.
        auto same = std::find_if(list.begin(), list.end(), [&](const Position& q) { return q.uid == pos.uid; });
        if (same != list.end()) {
            if (p.position == 0)
                list.erase(same);
            else
                *same = std::move(pos);
        } else if (p.position != 0) {
            list.push_back(std::move(pos));
        }
    }
}

}  // namespace

Expected<std::vector<Position>, std::string> ib_positions(tws::TwsClient& client, const std::string& account,
                                                          std::chrono::milliseconds list_timeout) {
    auto list = read_position_list(client, account, list_timeout);
    if (!list) plain_line(fmt::format("[ibkr] failed to fetch positions: {}", list.error()));
    return list;
}

}  // namespace velquor
