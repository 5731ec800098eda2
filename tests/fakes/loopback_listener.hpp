#pragma once
// The listening half of a stand-in server: a TCP socket on a loopback address
// with a port the system picks, and an accept loop on a thread of its own
// that stop() ends.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velquor::fake {

class LoopbackListener {
public:
    // Runs on the listener's thread for each accepted connection and owns
    // `fd` from then on. The next accept waits until it returns.
    using OnAccept = std::function<void(int fd)>;

    // Listens at once (throws std::runtime_error when it cannot), so port()
    // is known before anything is accepted; start() begins accepting.
    explicit LoopbackListener(const std::string& address = "127.0.0.1", int backlog = 16);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    void start(OnAccept on_accept);
    // Stops accepting, waits for a connection being handed over to return and
    // closes the socket. Idempotent; owners whose handler uses their own
    // members call it before those members go.
    void stop();

    std::uint16_t port() const { return port_; }

private:
    void run();

    int fd_ = -1;
    std::uint16_t port_ = 0;
    OnAccept on_accept_;
    std::atomic<bool> stopping_{false};
    std::once_flag stopped_;
    std::thread thread_;
};

// Writes to a peer that went away must not kill the test program. SIGPIPE
// goes to the thread that wrote, so blocking it on the stand-in's own
// threads touches no other thread.
void block_sigpipe_on_this_thread();

}  // namespace velquor::fake
