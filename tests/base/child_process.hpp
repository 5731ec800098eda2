#pragma once
// Runs one test of the current test binary in a child process with a changed
// environment and collects what it wrote. For behaviour fixed once per
// process, such as the VELQUOR_DEBUG switch.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace velquor::testing {

struct ChildResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// `env`: name -> value; nullopt removes the variable. The test named by
// `test` may be DISABLED_ so that it runs only here.
inline ChildResult run_test_in_child(const std::string& test,
                                     const std::map<std::string, std::optional<std::string>>& env) {
    // The parent may run as one shard of its program; the child must run its
    // one test whatever shard that test would fall in.
    const std::set<std::string> sharding{"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"};
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!env.contains(name) && !sharding.contains(name)) env_text.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (value) env_text.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string filter = "--gtest_filter=" + test;
    std::string also = "--gtest_also_run_disabled_tests";
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), filter.data(), also.data(), nullptr};

    char out_path[] = "/tmp/velquor-child-out-XXXXXX";
    char err_path[] = "/tmp/velquor-child-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    ChildResult result;
    if (out_fd < 0 || err_fd < 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    auto slurp = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    close(out_fd);
    close(err_fd);
    unlink(out_path);
    unlink(err_path);
    return result;
}

// True when the child's gtest run really ran (and passed) one test.
inline bool ran_one_test(const ChildResult& r) {
    return r.exit_code == 0 && r.out.find("[  PASSED  ] 1 test.") != std::string::npos;
}

// Collects everything written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture() {
        char path[] = "/tmp/velquor-stderr-XXXXXX";
        fd_ = mkstemp(path);
        unlink(path);
        saved_ = dup(STDERR_FILENO);
        dup2(fd_, STDERR_FILENO);
    }
    ~StderrCapture() {
        restore();
        if (fd_ >= 0) close(fd_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns what was written.
    std::string finish() {
        restore();
        std::string text;
        lseek(fd_, 0, SEEK_SET);
        char buf[65536];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    int fd_ = -1;
    int saved_ = -1;
};

}  // namespace velquor::testing
