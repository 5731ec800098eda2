#include "velquor/dxtrade/auth/login.hpp"

#include <string.h>

#include <fmt/format.h>

#include "velquor/dxtrade/auth/csrf_token.hpp"
#include "velquor/dxtrade/auth/header_sets.hpp"
#include "velquor/http_failure.hpp"
#include "velquor/model/json_reader.hpp"
#include "velquor/model/json_text.hpp"

namespace velquor {
namespace {

// Zeroes the whole buffer of a text that held the password, the bytes past
// its end included, before the text lets it go.
void wipe(std::string& text) {
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
}

// The password lives in this text only as long as the request needs it.
struct Wiped {
    std::string text;
    ~Wiped() { wipe(text); }
};

// Indented JSON, two blanks per level, for the "Login failed" text.
void append_pretty(std::string& out, const nlohmann::json& v, int depth) {
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string close(static_cast<std::size_t>(depth) * 2, ' ');
    if (v.is_object()) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& [key, value] : v.items()) {
            if (!first) out += ",\n";
            first = false;
            out += indent;
            append_json_quoted(out, key);
            out += ": ";
            append_pretty(out, value, depth + 1);
        }
        out += "\n" + close + "}";
    } else if (v.is_array()) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& value : v) {
            if (!first) out += ",\n";
            first = false;
            out += indent;
            append_pretty(out, value, depth + 1);
        }
        out += "\n" + close + "]";
    } else {
        out += json_compact_text(v);
    }
}

bool login_successful(const nlohmann::json& answer) {
    if (!answer.is_object()) return false;
    auto info = answer.find("loginInfoTO");
    if (info == answer.end() || !info->is_object()) return false;
    auto ok = info->find("successful");
    return ok != info->end() && ok->is_boolean() && ok->get<bool>();
}

Result<nlohmann::json> read_json(std::string_view text) {
    JsonReader reader(text);
    auto value = reader.read_value();
    if (value) {
        if (auto end = reader.finish(); !end) value = unexpected(std::move(end).error());
    }
    if (!value) return unexpected(BrokerError::io("Failed to read JSON: " + value.error().display()));
    return std::move(*value);
}

}  // namespace

Result<void> read_login_answer(std::string_view body) {
    auto json = read_json(body);
    if (!json) return unexpected(std::move(json).error());
    if (!login_successful(*json)) {
        std::string pretty;
        append_pretty(pretty, *json, 0);
        return unexpected(BrokerError::login("Login failed: " + pretty));
    }
    return {};
}

Result<LoginSession> dx_login(std::string_view configured_base_url, CredentialStore& store,
                              net::AgentSettings settings) {
    // The base URL is checked before the credentials are read, as in the connect.
    if (auto base_url = dx_base_url(configured_base_url); !base_url) return unexpected(std::move(base_url).error());
    auto credentials = load_credentials(store);
    if (!credentials) return unexpected(std::move(credentials).error());
    struct WipeOnExit {
        std::string& text;
        ~WipeOnExit() { wipe(text); }
    } wiped{credentials->password};
    return dx_login(configured_base_url, *credentials, std::move(settings));
}

Result<LoginSession> dx_login(std::string_view configured_base_url, const Credentials& credentials,
                              net::AgentSettings settings) {
    net::HttpAgent agent(std::move(settings));
    auto base_url = dx_base_url(configured_base_url);
    if (!base_url) return unexpected(std::move(base_url).error());
    CookieMap jar;

    // The site page: its cookies and the CSRF token.
    std::string csrf_token;
    {
        auto page = agent.get(*base_url, page_headers());
        if (!page) return unexpected(http_error(page.error()));
        if (page->error_status()) return unexpected(http_error(page->status_failure()));
        store_set_cookies(jar, *page);
        auto text = page->text();
        if (!text) return unexpected(std::move(text).error());
        csrf_token = scrape_csrf_token(*text);
    }

    // The login: {"password":...,"username":...}, keys sorted. Reserved
    // whole up front, so no copy of the password is left in a freed buffer;
    // the agent sends it from here without a copy of its own.
    Wiped body;
    body.text.reserve(32 + 6 * (credentials.password.size() + credentials.username.size()));
    body.text = "{\"password\":";
    append_json_quoted(body.text, credentials.password);
    body.text += ",\"username\":";
    append_json_quoted(body.text, credentials.username);
    body.text += '}';
    auto answer = agent.post(*base_url + "/api/auth/login", login_headers(*base_url, cookie_header(jar)), body.text);
    if (!answer) return unexpected(http_error(answer.error()));
    if (answer->error_status()) return unexpected(http_error(answer->status_failure()));
    store_set_cookies(jar, *answer);
    auto raw = answer->raw_body();
    if (!raw) return unexpected(std::move(raw).error());
    if (auto read = read_login_answer(*raw); !read) return unexpected(std::move(read).error());
    return LoginSession{std::move(agent), std::move(*base_url), std::move(jar), std::move(csrf_token)};
}

}  // namespace velquor
