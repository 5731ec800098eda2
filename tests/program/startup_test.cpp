// Start-up as the program runs it, in a child process.

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "program/startup.hpp"

namespace velquor {
namespace {

// A process that may hold the broker password leaves no core image: the
// start-up turns dumping off before it reads anything, even for a run that
// only prints the version.
TEST(Startup, TurnsCoreDumpsOff) {
    ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "a dumpable test process to start from";
    std::fflush(stdout);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        char name[] = "velquor-tui";
        char version[] = "--version";
        char* argv[] = {name, version, nullptr};
        const int status = run_main(2, argv);
        ::_exit(status == 0 ? ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) : 99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "dumpable flag after start-up (99: run_main failed)";
}

}  // namespace
}  // namespace velquor
