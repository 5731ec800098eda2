#include "fakes/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace velquor::fake {

void block_sigpipe_on_this_thread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // Affects only the calling thread's signal mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

LoopbackListener::LoopbackListener(const std::string& address, int backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("stand-in cannot listen on the bad address " + address);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("stand-in has no socket to listen on");
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    // addr still holds port zero, so bind takes any free port, and getsockname then writes the
    // chosen port back into addr.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd_);
        throw std::runtime_error("stand-in cannot listen on " + address);
    }
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() { stop(); }

void LoopbackListener::start(OnAccept on_accept) {
    on_accept_ = std::move(on_accept);
    thread_ = std::thread([this] { run(); });
}

void LoopbackListener::stop() {
    // call_once lets the destructor call stop() again after an owner has already stopped it.
    std::call_once(stopped_, [this] {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);  // wakes the blocked accept
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
        fd_ = -1;
    });
}

void LoopbackListener::run() {
    block_sigpipe_on_this_thread();
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors are passing ones. Any other error, which is what the shutdown in stop()
            // causes, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down
        }
        // A connection accepted while stop() is running is closed, not handed to the callback.
        if (stopping_) {
            ::close(fd);
            return;
        }
        on_accept_(fd);
    }
}

}  // namespace velquor::fake
