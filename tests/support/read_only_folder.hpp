#pragma once
// Runs a piece of a test where the process cannot create files in a folder
// but may still write the files already in it. Root ignores folder
// permissions, so under root the piece runs in a child process that has
// dropped to an unprivileged user; otherwise the child just meets the
// folder's missing write permission.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

namespace velquor::testing {

struct ReadOnlyOutcome {
    bool ran = false;
    std::string text;  // what the piece returned, or why it could not run
};

// `folder` becomes mode 0555 for the call (0755 afterwards); the folders above
// it and the files the piece writes must be open to everyone. `piece` runs in
// a forked child: it must not use test assertions, only return a text.
inline ReadOnlyOutcome in_read_only_folder(const std::filesystem::path& folder,
                                           const std::function<std::string()>& piece) {
    ReadOnlyOutcome outcome;
    if (::chmod(folder.c_str(), 0555) != 0) {
        outcome.text = "cannot make the folder read-only";
        return outcome;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        ::chmod(folder.c_str(), 0755);
        outcome.text = "no pipe";
        return outcome;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        auto say = [&](char mark, const std::string& text) {
            std::string line = mark + text;
            [[maybe_unused]] auto n = ::write(fds[1], line.data(), line.size());
            ::_exit(0);
        };
        if (::geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                say('-', "cannot drop root privileges here");
        }
        const std::string probe = (folder / ".write-probe").string();
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            say('-', "the folder is still writable for this process");
        }
        say('+', piece());
    }
    ::close(fds[1]);
    std::string reply;
    char buf[1024];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    ::chmod(folder.c_str(), 0755);
    if (child < 0 || reply.empty()) {
        outcome.text = "the child process gave no answer";
        return outcome;
    }
    outcome.ran = reply[0] == '+';
    outcome.text = reply.substr(1);
    return outcome;
}

}  // namespace velquor::testing
