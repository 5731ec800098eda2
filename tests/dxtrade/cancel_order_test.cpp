/*
 * Tests DxTradeBroker::cancel_order against the fake server. The cancel is a DELETE with no body,
 * and the account and order chain id travel as percent-encoded query parameters. On success the
 * reply body is returned. Each kind of failure comes back as a BrokerError: an error status, an
 * unfollowed redirect and an unreachable host.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::BrokerFixture;
using ::testing::ElementsAreArray;

TEST(CancelOrder, DeletesWithTheCallersAccountAndOrderId) {
    BrokerFixture f;
    f.server.on("DELETE", "/api/orders/cancel", [](const RecordedRequest&) { return Reply{200, {}, "cancelled"}; });
    auto broker = f.broker();
    testing::StderrCapture err;
    // The order id holds a space, '&' and '='. The expected target shows each one percent-encoded,
    // so the id cannot split into extra query parameters.
    auto r = broker->cancel_order("ACC-7", "chain 1&x=2");
    // Only stderr text is captured here, and the check expects that text to be empty.
    EXPECT_EQ(err.finish(), "") << "cancel writes nothing";
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "cancelled");
    auto req = f.server.wait_request("/api/orders/cancel");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/api/orders/cancel?accountId=ACC-7&orderChainId=chain%201%26x%3D2");
    EXPECT_EQ(req->body, "");
    EXPECT_THAT(req->header_names(), ElementsAreArray(testing::api_wire_names(false)));
}

TEST(CancelOrder, Failures) {
    BrokerFixture f;
    // The 301 comes second. Its Location is reported in the error text and is never followed.
    f.server.on_sequence("DELETE", "/api/orders/cancel",
                         {Reply{404, {}, "no such order"}, Reply{301, {{"Location", "https://elsewhere.example/"}}, ""}});
    auto broker = f.broker();
    auto missing = broker->cancel_order("A", "1");
    ASSERT_FALSE(missing);
    // The error text names the status, the full URL with its query and then the reply body.
    EXPECT_EQ(missing.error().text(), "HTTP 404 from " + f.url("/api/orders/cancel?accountId=A&orderChainId=1") +
                                          ": no such order");
    auto moved = broker->cancel_order("A", "1");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text(), "HTTP 301 from " + f.url("/api/orders/cancel?accountId=A&orderChainId=1") +
                                        ": redirected to https://elsewhere.example/");
    // A broker aimed at a port with no listener fails with the Http kind, as an error status does.
    auto gone = f.broker("http://127.0.0.1:1")->cancel_order("A", "1");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), BrokerError::Kind::Http);
}

}  // namespace
}  // namespace velquor
