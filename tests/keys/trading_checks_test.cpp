// The keys that place orders against a real DXtrade broker on the stand-in
// server, whose order answer breaks off after its head.
#include "keys/trading_checks.hpp"

#include <gtest/gtest.h>

#include "dxtrade/broker_fixture.hpp"
#include "keys_harness.hpp"

namespace velquor {
namespace {

using namespace test;

TEST(TradingChecks, AnOrderAnswerThatBreaksOffReachesTheStatusAsAnOpenOutcome) {
    struct Case {
        const char* name;
        bool form;  // the order form's Enter, else the limit-buy hotkey
        std::string expected;
    };
    const Case cases[] = {
        {"hotkey", false, "Buy AAPL ×1: no readable answer — the order may have been placed; check the orders table"},
        {"order form", true, "Buy AAPL ×3: no readable answer — the order may have been placed; check the orders table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::BrokerFixture f;
        f.server.on("POST", "/api/prospectiveMetrics/orders/single",
                    [](const fake::RecordedRequest&) { return fake::Reply{200, {}, "{}"}; });
        f.server.on("POST", "/api/orders/single", [](const fake::RecordedRequest&) {
            fake::Reply r;
            r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"orderId\"";
            return r;
        });
        Harness h;
        h.app.broker = f.broker();
        h.app.broker_name = "dxtrade";
        h.add_quote(quote("AAPL", 99.5, 100.5));
        h.app.active_symbol = "AAPL";
        h.app.config.hotkeys = {{"Shift+!", "limit_buy", std::nullopt, std::nullopt}};
        testing::StderrCapture err;
        if (c.form) {
            h.press(ch('b'));
            h.type(U"3");
            h.press(named(Key::Enter));
            EXPECT_EQ(h.app.order_form.message, c.expected);
        } else {
            h.press(ch('!'));
            EXPECT_EQ(h.app.status, c.expected);
        }
        err.finish();
        EXPECT_EQ(f.server.requests("/api/orders/single").size(), 1u);
    }
}

}  // namespace
}  // namespace velquor
