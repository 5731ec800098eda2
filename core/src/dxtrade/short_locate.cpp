/*
 * Sends the short-locate issue, accept and decline requests and turns their answers into success
 * or an Http broker error. Each public method fills a ShortLocateKind with its log name and two
 * message formats, builds the URL from the current account, and calls short_locate. short_locate
 * logs the cookie names, posts on a fresh connection, merges any Set-Cookie lines into the shared
 * cookie jar and reads the body. A success status can still carry a refusal in its JSON. An error
 * status or a failed transfer yields the body's rejection text if there is one, else the
 * transfer's failure text.
 */
#include <fmt/format.h>

#include "answer_text.hpp"
#include "rest_answers.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"
#include "velquor/log.hpp"
#include "velquor/model/debug_text.hpp"
#include "velquor/net/url.hpp"

namespace velquor {

// Per-request settings. The rejected and failed members are fmt formats with exactly one {}, which
// short_locate fills at run time.
struct DxTradeBroker::ShortLocateKind {
    const char* name;  // "issue", "accept", "decline"
    bool issue;        // only the issue reports Set-Cookie and a rejection in a success answer
    const char* rejected;
    const char* failed;
};

namespace {

// The most characters of a body that reach the log.
constexpr std::size_t kShown = 500;

// The names of a Cookie header text, in its order ("" for an empty text).
std::vector<std::string> cookie_names(std::string_view header) {
    // Splits on "; " and keeps what comes before each '=': "a=1; b=2" gives {"a", "b"}. A piece
    // without '=' is kept whole, and the loop always yields at least one name.
    std::vector<std::string> names;
    for (;;) {
        const auto sep = header.find("; ");
        const auto piece = header.substr(0, sep);
        names.emplace_back(piece.substr(0, piece.find('=')));
        if (sep == std::string_view::npos) return names;
        header.remove_prefix(sep + 2);
    }
}

}  // namespace

std::optional<std::string> short_locate_rejection(std::string_view body) {
    const auto json = json_of(body);
    if (!json) return std::nullopt;
    // "message" is tried before "error", and an empty string counts as absent, so
    // {"message":"","error":"x"} gives "REJECTED: x".
    for (const char* key : {"message", "error"}) {
        auto text = string_member(*json, key);
        if (text && !text->empty()) return "REJECTED: " + *text;
    }
    return std::nullopt;
}

std::optional<std::string> short_locate_refusal(std::string_view body) {
    const auto json = json_of(body);
    if (!json) return std::nullopt;
    const auto status = string_member(*json, "status");
    // Any other status, or no status at all, means the success answer stands.
    if (!status || (*status != "FAILED" && *status != "ERROR")) return std::nullopt;
    return string_member(*json, "message").value_or("unknown error");
}

Result<void> DxTradeBroker::short_locate(const ShortLocateKind& kind, const std::string& url) {
    log_line(fmt::format("[sls] POST {} ({})", url, kind.name));
    {
        std::string header;
        {
            // The jar lock is held only while the header text is built, so logging happens
            // unlocked. Only the cookie names and the header length are logged, never the values.
            auto jar = cookies_.lock();
            header = cookie_header(*jar);
        }
        log_line_of_escaped(
            fmt::format("[sls] Cookie keys: {} (len={})", debug_text_list(cookie_names(header)), header.size()));
    }

    // A locate must not be asked for twice either.
    net::HttpRequest request{"POST", url, api_headers(), std::string()};
    request.fresh_connection = true;
    const auto answer = agent_.send(request);

    if (answer && !answer->error_status()) {
        {
            // Cookies are merged before the body is judged, so a refused answer still updates the
            // session.
            auto jar = cookies_.lock();
            store_set_cookies(*jar, *answer);
        }
        const auto set_cookies = answer->header_values("Set-Cookie").size();
        if (kind.issue && set_cookies > 0)
            log_line(fmt::format("[sls] issue Set-Cookie received: {} cookies updated", set_cookies));
        const auto text = answer->text();
        const std::string body = text ? *text : std::string();
        log_line(fmt::format("[sls] {} response ({}): {}", kind.name, answer->status, first_chars(body, kShown)));
        if (const auto message = short_locate_refusal(body)) {
            if (kind.issue) log_line("[sls] issue REJECTED by server: " + *message);
            return unexpected(BrokerError::http(fmt::format(fmt::runtime(kind.rejected), *message)));
        }
        return {};
    }

    // Taken from the whole result, so it covers both a broken transfer and an error status.
    const std::string error = net::failure_text(answer);
    std::string body;
    if (!answer) {
        log_line("[sls] Non-HTTP error (connection/timeout): " + error);
    } else {
        {
            // Cookies from an error answer are merged too.
            auto jar = cookies_.lock();
            store_set_cookies(*jar, *answer);
        }
        const auto text = answer->text();
        body = text ? *text : std::string();
        log_line(fmt::format("[sls] HTTP {} response body: {}", answer->status, first_chars(body, kShown)));
    }
    log_line(fmt::format("[sls] {} FAILED: {} body={}", kind.name, error, first_chars(body, kShown)));
    // A rejection text in the body wins over the transfer's failure text. With no answer the body
    // stays empty.
    if (auto rejection = short_locate_rejection(body)) return unexpected(BrokerError::http(std::move(*rejection)));
    return unexpected(BrokerError::http(fmt::format(fmt::runtime(kind.failed), error)));
}

Result<void> DxTradeBroker::issue_short_locate(const std::string& symbol, std::int64_t quantity) {
    static constexpr ShortLocateKind kIssue{"issue", true, "Short locate issue rejected: {}",
                                            "Short locate issue failed: {}"};
    // With no current account the accountId parameter is sent empty. Every value is
    // percent-encoded before it enters the query.
    const std::string account = current_account_->get().value_or("");
    return short_locate(kIssue, fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", base_url_,
                                            net::percent_encode(account), net::percent_encode(symbol), quantity));
}

Result<void> DxTradeBroker::accept_short_locate(const std::string& short_locate_order_id) {
    static constexpr ShortLocateKind kAccept{"accept", false, "Short locate accept rejected: {}",
                                             "Short locate accept failed: {}"};
    const std::string account = current_account_->get().value_or("");
    return short_locate(kAccept, fmt::format("{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}", base_url_,
                                             net::percent_encode(account), net::percent_encode(short_locate_order_id)));
}

Result<void> DxTradeBroker::decline_short_locate(const std::string& locate_id) {
    static constexpr ShortLocateKind kDecline{"decline", false, "Short locate decline rejected: {}",
                                              "Short locate decline failed: {}"};
    const std::string account = current_account_->get().value_or("");
    return short_locate(kDecline, fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", base_url_,
                                              net::percent_encode(account), net::percent_encode(locate_id)));
}

}  // namespace velquor
