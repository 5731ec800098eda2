#pragma once
// A network of the test's own, for faults the machine's network must not
// see: the calling thread moves into a new network namespace with its own
// loopback (threads it starts later inherit it), and a packet filter there
// drops a port's traffic the way a vanished network does. Needs root (CI runs
// as root) and nft; available() says whether the namespace was entered.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace velquor::testing {

class PrivateNetwork {
public:
    PrivateNetwork() {
        nft_ = find_nft();
        if (nft_.empty()) {
            why_not_ = "nft (Debian package nftables) is not installed";
            return;
        }
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original_ < 0) {
            why_not_ = std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
            return;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            why_not_ = std::string("cannot make a network namespace (root needed): ") + std::strerror(errno);
            return;
        }
        entered_ = true;
        if (!loopback_up()) {
            why_not_ = std::string("cannot bring the namespace's loopback up: ") + std::strerror(errno);
            return;
        }
        // The filter table; a rule per dropped port follows.
        if (!nft({"add", "table", "inet", "velquor_test"}) ||
            !nft({"add", "chain", "inet", "velquor_test", "input", "{ type filter hook input priority 0 ; }"})) {
            why_not_ = "nft cannot set up a filter in the namespace";
            return;
        }
        available_ = true;
    }

    ~PrivateNetwork() {
        // Back to the thread's own namespace; the private one goes with its
        // last socket and thread.
        if (entered_) (void)::setns(original_, CLONE_NEWNET);
        if (original_ >= 0) ::close(original_);
    }

    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool available() const { return available_; }
    const std::string& why_not() const { return why_not_; }

    // From now on every TCP packet to or from `port` is dropped silently:
    // no reset, no answer, as when the network between the two vanishes.
    bool drop_port(std::uint16_t port) {
        const std::string p = std::to_string(port);
        return nft({"add", "rule", "inet", "velquor_test", "input", "tcp", "dport", p, "drop"}) &&
               nft({"add", "rule", "inet", "velquor_test", "input", "tcp", "sport", p, "drop"});
    }

private:
    static std::string find_nft() {
        for (const char* path : {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"})
            if (::access(path, X_OK) == 0) return path;
        return "";
    }

    static bool loopback_up() {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        ifreq req{};
        std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
        bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
        if (ok) {
            req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
            ok = ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
        }
        int saved = errno;
        ::close(fd);
        errno = saved;
        return ok;
    }

    // Runs nft from this thread, so it works on this thread's namespace.
    bool nft(std::vector<std::string> args) const {
        std::vector<char*> argv;
        std::string name = "nft";
        argv.push_back(name.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, nft_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string nft_;
    std::string why_not_;
    int original_ = -1;
    bool entered_ = false;
    bool available_ = false;
};

}  // namespace velquor::testing
