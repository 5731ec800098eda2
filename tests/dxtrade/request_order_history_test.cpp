/*
 * Checks that request_order_history posts its from/to window as query parameters with an empty
 * body and returns true whatever the server does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::BrokerFixture;

TEST(RequestOrderHistory, PostsTheWindowAndAlwaysSucceeds) {
    BrokerFixture f;
    f.server.on("POST", "/api/orders/historyToOrders", [](const RecordedRequest&) { return Reply{500, {}, "no"}; });
    auto broker = f.broker();
    testing::StderrCapture err;
    // The 500 reply still gives true and writes nothing to stderr, and the negative from value is
    // sent verbatim.
    EXPECT_TRUE(broker->request_order_history(-5, 1'700'000'000'123));
    EXPECT_EQ(err.finish(), "");
    auto req = f.server.wait_request("/api/orders/historyToOrders");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/api/orders/historyToOrders?from=-5&to=1700000000123");
    EXPECT_EQ(req->body, "");
    EXPECT_EQ(req->header("Content-Length"), "0");
    EXPECT_THAT(req->header_names(), ::testing::ElementsAreArray(testing::api_wire_names(true)));

    // Pointing at port 1 on the loopback address also yields true.
    EXPECT_TRUE(f.broker("http://127.0.0.1:1")->request_order_history(0, 1));
}

}  // namespace
}  // namespace velquor
