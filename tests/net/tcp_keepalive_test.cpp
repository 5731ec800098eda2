// The probing options on a real loopback TCP socket, read back from the kernel.
#include "velquor/net/tcp_keepalive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velquor::net {
namespace {

using namespace std::chrono_literals;

// Reads one int option back from the kernel; v starts at -1 so that a failed getsockopt, already
// flagged by the EXPECT, does not pass for a real value.
int option(int fd, int level, int name) {
    int v = -1;
    socklen_t len = sizeof v;
    EXPECT_EQ(::getsockopt(fd, level, name, &v, &len), 0);
    return v;
}

TEST(TcpKeepalive, TheKernelHoldsTheValuesInItsUnits) {
    struct Case {
        const char* name;
        TcpKeepalive given;
        // These are the units the kernel reports: whole seconds for idle and interval, a plain
        // count for probes and milliseconds for the user time-out, so quick's 2500ms reads back as
        // 2500.
        int idle_s, interval_s, probes, user_timeout_ms;
    };
    TcpKeepalive quick;
    quick.idle = 1s;
    quick.interval = 2s;
    quick.probes = 3;
    quick.user_timeout = 2500ms;
    // TcpKeepalive{} must reach the kernel as 20 s idle, 5 s interval, 4 probes and a 30000 ms
    // user time-out.
    const Case cases[] = {
        {"the defaults", TcpKeepalive{}, 20, 5, 4, 30000},
        {"a test's short ones", quick, 1, 2, 3, 2500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        auto r = set_tcp_keepalive(fd, c.given);
        EXPECT_TRUE(r) << (r ? "" : r.error().text);
        EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPIDLE), c.idle_s);
        EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPINTVL), c.interval_s);
        EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPCNT), c.probes);
        EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), c.user_timeout_ms);
        ::close(fd);
    }
}

// One end of a pipe is a descriptor but no socket, so the call must fail, and its text must name
// SO_KEEPALIVE.
TEST(TcpKeepalive, ADescriptorThatIsNoSocketIsAnError) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    auto r = set_tcp_keepalive(p[0], TcpKeepalive{});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("SO_KEEPALIVE"), std::string::npos) << r.error().text;
    ::close(p[0]);
    ::close(p[1]);
}

}  // namespace
}  // namespace velquor::net
