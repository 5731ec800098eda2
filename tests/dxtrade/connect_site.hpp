#pragma once
// A stand-in DXtrade site for whole connects: page, login, account switch,
// user settings and the push channel, each push connection opened with its
// own scripted frames.

#include <mutex>
#include <string>
#include <vector>

#include "dxtrade/ws/push_rig.hpp"
#include "fakes/dxtrade_push.hpp"
#include "fakes/dxtrade_server.hpp"
#include "velquor/dxtrade/dx_connect.hpp"
#include "velquor/settings/credentials.hpp"

namespace velquor::testing {

inline const std::string kTrackingA = "0ee6d4a6-5c9e-4a5b-9d3a-2f1e0c7b8a91";
inline const std::string kTrackingB = "11111111-2222-3333-4444-555555555555";
inline const std::string kPassword = "s3cr3t-Pa55!";

struct PushScript {
    std::vector<std::string> frames;  // sent right after the switch to WebSocket
    bool close = false;               // then a close frame
};

struct ConnectSite {
    fake::DxTradeServer server;
    fake::PushChannel push{server};
    MemoryCredentialStore store;

    std::mutex mutex;
    std::vector<PushScript> scripts;  // by connection; the last one for any later connection
    PushScript on_switch;             // pushed on the newest connection when a switch arrives
    fake::Reply switch_reply{200};    // its answer; the Set-Cookie "acct=<id>" is added when 200

    ConnectSite() {
        EXPECT_TRUE(save_credentials(store, "trader", kPassword));
        server.on("GET", "/", [](const fake::RecordedRequest&) {
            return fake::Reply{200, {{"Set-Cookie", "JSESSIONID=s1; Path=/"}},
                               R"(<html><meta name="csrf" content="tok-1"></html>)"};
        });
        server.on("POST", "/api/auth/login", [](const fake::RecordedRequest&) {
            return fake::Reply{200, {{"Set-Cookie", "auth=yes"}}, R"({"loginInfoTO":{"successful":true}})"};
        });
        server.on("POST", "/api/accounts/switch", [this](const fake::RecordedRequest& r) {
            std::lock_guard lock(mutex);
            auto sessions = push.sessions();
            if (!sessions.empty()) {
                for (const auto& f : on_switch.frames) sessions.back()->send_text(f);
                if (on_switch.close) sessions.back()->send_close();
            }
            fake::Reply reply = switch_reply;
            if (reply.status == 200) reply.headers.emplace_back("Set-Cookie", "acct=" + r.target.substr(r.target.find('=') + 1));
            return reply;
        });
        server.on("PUT", "/api/users/settings", [](const fake::RecordedRequest&) { return fake::Reply{200}; });
        push.on_open([this](fake::WsSession& peer, std::size_t index) {
            PushScript script;
            {
                std::lock_guard lock(mutex);
                if (scripts.empty()) return;
                script = scripts[std::min(index, scripts.size() - 1)];
            }
            for (const auto& f : script.frames) peer.send_text(f);
            if (script.close) peer.send_close();
        });
    }

    Config config(std::optional<std::string> account, bool allow_live = false) const {
        Config c;
        c.broker.base_url = server.base_url() + "/";
        c.account.id = std::move(account);
        c.account.allow_live = allow_live;
        return c;
    }

    DxConnectOptions options() const {
        DxConnectOptions o;
        o.timings = short_timings();
        o.agent.request_timeout = std::chrono::seconds(120);  // room for a loaded machine
        o.agent.connect_timeout = std::chrono::seconds(60);
        return o;
    }

    ConnectResult connect(const Config& c) { return dx_connect(c, store, options()); }

    // Paths of the requests in arrival order.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }
};

// Accounts with `current` current, D1 and D2 paper, L1 live.
inline std::string accounts(std::optional<std::string> current) {
    return fake::accounts_message(std::move(current), {fake::account_json("D1", true), fake::account_json("D2", true),
                                                       fake::account_json("L1", false)});
}

}  // namespace velquor::testing
