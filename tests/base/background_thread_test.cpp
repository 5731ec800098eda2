#include "velquor/background_thread.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

namespace velquor {
namespace {

sigset_t this_threads_mask() {
    sigset_t mask;
    sigemptyset(&mask);
    EXPECT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    return mask;
}

// The new thread blocks stops and continues from its first instruction, and
// the thread that started it is left as it was.
TEST(BackgroundThreadTest, StartsWithTheJobControlSignalsBlockedAndLeavesTheCallerAlone) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t caller_before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &none, &caller_before), 0);

    sigset_t seen;
    start_background_thread([&seen] { seen = this_threads_mask(); }).join();
    for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) EXPECT_EQ(sigismember(&seen, sig), 1) << sig;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGWINCH}) EXPECT_EQ(sigismember(&seen, sig), 0) << sig;

    const sigset_t caller = this_threads_mask();
    for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) EXPECT_EQ(sigismember(&caller, sig), 0) << sig;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &caller_before, nullptr), 0);
}

}  // namespace
}  // namespace velquor
