// The live-account guard on trading states.
#include "velquor/dxtrade/live_account_guard.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

// Builds an account whose paper_money flag may be true, false or absent; the cases below show the
// guard refusing an absent flag just like false.
Account account(std::string id, std::optional<bool> paper) {
    Account a;
    a.id = std::move(id);
    a.paper_money = paper;
    return a;
}

// The account list holds two paper accounts, one live and one unflagged; a configured id is looked
// up in it, and an id not listed is refused.
TradingState state_with(std::optional<Account> current) {
    TradingState s = trading_state_new();
    s.account_list = {account("P1", true), account("P2", true), account("L1", false), account("N1", std::nullopt)};
    s.current_account = std::move(current);
    return s;
}

// A case either passes or is refused, naming an account and its paper flag. Missing current
// accounts are refused as "unknown" before the configured id is looked at. A live or unflagged
// current account is checked before the configured one, and allow_live lets every case through.
TEST(LiveAccountGuard, Cases) {
    struct Case {
        const char* name;
        std::optional<Account> current;
        std::optional<std::string> configured;
        bool allow_live;
        std::optional<std::string> refused;  // none: allowed
        std::optional<bool> paper;
    } cases[] = {
        {"paper current", account("P1", true), "P1", false, std::nullopt, std::nullopt},
        {"paper, nothing configured", account("P1", true), std::nullopt, false, std::nullopt, std::nullopt},
        {"no current account", std::nullopt, std::nullopt, false, "unknown", std::nullopt},
        {"no current, configured paper", std::nullopt, "P1", false, "unknown", std::nullopt},
        {"live current", account("L1", false), "L1", false, "L1", false},
        {"unflagged current", account("N1", std::nullopt), std::nullopt, false, "N1", std::nullopt},
        {"configured other paper", account("P1", true), "P2", false, std::nullopt, std::nullopt},
        {"configured other live", account("P1", true), "L1", false, "L1", false},
        {"configured other unflagged", account("P1", true), "N1", false, "N1", std::nullopt},
        {"configured other unlisted", account("P1", true), "X", false, "X", std::nullopt},
        {"live current checked first", account("L1", false), "X", false, "L1", false},
        {"allowed", std::nullopt, "X", true, std::nullopt, std::nullopt},
        {"allowed live", account("L1", false), "L1", true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = dx_live_account_guard(state_with(c.current), c.configured, c.allow_live);
        if (!c.refused) {
            EXPECT_TRUE(r) << c.name;
            continue;
        }
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::LiveAccountGuard) << c.name;
        // The refusal carries the offending id and its paper flag, which is absent for an
        // unflagged or unlisted account.
        EXPECT_EQ(r.error().account(), *c.refused) << c.name;
        EXPECT_EQ(r.error().paper_money(), c.paper) << c.name;
    }
}

}  // namespace
}  // namespace velquor
