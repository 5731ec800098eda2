#pragma once

#include "velquor/connect_result.hpp"
#include "velquor/dxtrade/auth/session_settings.hpp"
#include "velquor/dxtrade/ws/dx_timings.hpp"
#include "velquor/net/http_agent.hpp"
#include "velquor/net/tls_stream.hpp"
#include "velquor/settings/config.hpp"
#include "velquor/settings/credentials.hpp"

namespace velquor {

// How a connect reaches the server. Tests shorten the timings and trust
// their stand-in's certificate authority (agent.ca_file, tls.ca_file); the
// configuration never reaches these.
struct DxConnectOptions {
    DxTimings timings;
    net::AgentSettings agent = dx_agent_settings();
    net::TlsOptions tls;
};

// Logs in to the DXtrade server of `config` with the credentials of the
// desktop credential store, opens the push channel, makes the chosen account
// current, guards against live accounts, sees to a default stock route and
// hands back the first snapshot, the broker and the stream start. Runs on
// the connection thread and blocks it for the whole sequence.
ConnectResult dx_connect(const Config& config);
ConnectResult dx_connect(const Config& config, CredentialStore& credentials, const DxConnectOptions& options);

}  // namespace velquor
