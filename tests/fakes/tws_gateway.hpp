#pragma once
// A stand-in TWS / IB Gateway on loopback: the handshake at a chosen server
// version, scripted answers to requests, and messages pushed by the test.
// It answers a request for the current time, as every gateway does.
// One client connection at a time; a later connection replaces it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/loopback_listener.hpp"
#include "fakes/tws_replies.hpp"

namespace velquor::fake {

class TwsGateway {
public:
    enum class Handshake {
        Normal,
        ResetOnHello,    // resets the connection right after the client's first bytes
        ClientIdInUse,   // error 326 after startApi, then closes
        Silent,          // accepts and never answers
    };
    struct Options {
        int server_version = 176;
        std::string accounts = "DU111,DU222";
        int next_valid_id = 1;
        Handshake handshake = Handshake::Normal;
    };
    // A scripted answer: gets the request's fields, returns the messages to send.
    using Handler = std::function<std::vector<Fields>(const Fields& request)>;

    explicit TwsGateway(Options options);
    TwsGateway() : TwsGateway(Options{}) {}
    ~TwsGateway();
    TwsGateway(const TwsGateway&) = delete;
    TwsGateway& operator=(const TwsGateway&) = delete;

    std::string address() const;
    int server_version() const { return options_.server_version; }

    void on(int request_id, Handler handler);
    // Sends to the connected client; false when none is connected or it has
    // closed its side.
    bool send(const Fields& message);
    bool send_raw(const std::string& bytes);
    // Every message in one write, as a busy gateway's burst arrives.
    bool send_burst(const std::vector<Fields>& messages);
    // Waits until the client's side has taken every byte sent so far (none
    // left in this end's send queue); false after `timeout` or with no client.
    bool wait_delivered(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // At once: whether the client, its side still open, has taken every byte
    // sent so far. What it took reached its socket before it closed.
    bool delivered_now();
    // Closes the client's connection (mid-stream, from the client's view).
    void drop_client();
    // Acts like a stopped gateway process: the connection stays open (its
    // kernel still acknowledges), but nothing more is read or sent, and no
    // handler runs. A handler may call it to stall after its own output.
    void freeze();
    // Stops serving and closes every connection; no handler runs afterwards.
    // The destructor does it too; owners whose handlers use state that dies
    // before the gateway call it first.
    void stop();

    // Waits until `count` requests with this message id have arrived and
    // returns the last of them; empty after `timeout`.
    Fields wait_request(int request_id, std::size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::vector<Fields> requests(int request_id);
    // Every request so far, in arrival order.
    std::vector<Fields> log();

private:
    void serve_client(int fd);
    void serve(int fd);

    Options options_;
    std::once_flag stopped_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool frozen_ = false;
    int client_fd_ = -1;
    std::mutex write_mutex_;
    std::map<int, Handler> handlers_;
    std::vector<Fields> log_;
    LoopbackListener listener_;  // last: its thread uses everything above
};

}  // namespace velquor::fake
