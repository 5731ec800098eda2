/*
 * Checks the display text of each BrokerError variant, that marking an error as having an unknown
 * outcome changes only that flag, and how http_error turns a transport or status failure into an
 * HTTP error. Each test holds a table of inputs with their expected text and checks every row in
 * one loop, so a new variant or edge case needs only a new row.
 */
#include "velquor/broker_error.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "velquor/http_failure.hpp"

namespace velquor {
namespace {

// The JSON case built with two empty positions shows no "at line … column" suffix. The three
// live-account rows share one sentence and differ only in how the optional paperMoney is shown:
// None when absent, Some(false) or Some(true) when present.
TEST(BrokerError, DisplayOfEveryVariant) {
    struct Case {
        BrokerError error;
        std::string display;
    };
    // The io_errno row expects the system's text for ENOENT followed by "(os error 2)", so it is
    // tied to a platform where ENOENT is 2.
    const Case cases[] = {
        {BrokerError::config("bad key"), "config error: bad key"},
        {BrokerError::login("x"), "login failed: x"},
        {BrokerError::http(""), "HTTP error: "},
        {BrokerError::websocket("closed"), "WebSocket error: closed"},
        {BrokerError::json({"expected value", 3, 14}), "JSON error: expected value at line 3 column 14"},
        {BrokerError::json({"invalid type: string \"x\", expected a float or the string \"NaN\"", {}, {}}),
         "JSON error: invalid type: string \"x\", expected a float or the string \"NaN\""},
        {BrokerError::io_errno(ENOENT), "IO error: No such file or directory (os error 2)"},
        {BrokerError::live_account_guard("U1", std::nullopt),
         "live account guard: account U1 is not a paper account (paperMoney=None). "
         "Set allow_live = true to trade on live accounts."},
        {BrokerError::live_account_guard("U2", false),
         "live account guard: account U2 is not a paper account (paperMoney=Some(false)). "
         "Set allow_live = true to trade on live accounts."},
        {BrokerError::live_account_guard("U3", true),
         "live account guard: account U3 is not a paper account (paperMoney=Some(true)). "
         "Set allow_live = true to trade on live accounts."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

// unknown_outcome wraps the cause without changing its kind or text, so the mark can be read only
// through outcome_unknown() and never from display().
TEST(BrokerError, AnUnknownOutcomeKeepsTheCausesKindAndText) {
    const BrokerError cause = BrokerError::io("transfer closed with 90 bytes remaining to read");
    EXPECT_FALSE(cause.outcome_unknown());
    const BrokerError marked = BrokerError::unknown_outcome(cause);
    EXPECT_TRUE(marked.outcome_unknown());
    EXPECT_EQ(marked.kind(), BrokerError::Kind::Io);
    EXPECT_EQ(marked.display(), "IO error: transfer closed with 90 bytes remaining to read");
}

// A transport failure's text passes through unchanged, and a status failure is shown as "HTTP
// <code> from <url>: <body>". An empty body and an unreadable (nullopt) body both leave nothing
// after the colon. Malformed UTF-8 in the body becomes U+FFFD, and the rows fix how many
// replacement characters each malformed sequence yields. Valid multibyte text is copied as it is.
TEST(HttpError, TextOfTransportAndStatusFailures) {
    // big is 10 × 1024 × 1024 = 10485760 bytes, which is exactly the limit and is kept whole. One
    // more byte (10485761) drops the body entirely rather than truncating it.
    const std::string big(10 * 1024 * 1024, 'b');
    struct Case {
        const char* name;
        HttpFailure failure;
        std::string text;
    };
    const Case cases[] = {
        {"transport", HttpTransportFailure{"connection refused"}, "connection refused"},
        {"status", HttpStatusFailure{404, "u", "gone"}, "HTTP 404 from u: gone"},
        {"empty body", HttpStatusFailure{500, "https://h/x", ""}, "HTTP 500 from https://h/x: "},
        {"unreadable body", HttpStatusFailure{502, "u", std::nullopt}, "HTTP 502 from u: "},
        {"body of exactly 10 MiB", HttpStatusFailure{400, "u", big}, "HTTP 400 from u: " + big},
        {"body over 10 MiB", HttpStatusFailure{400, "u", big + "b"}, "HTTP 400 from u: "},
        {"lone bad byte", HttpStatusFailure{400, "u", "a\xFF" "b"}, "HTTP 400 from u: a\uFFFDb"},
        {"truncated sequence", HttpStatusFailure{400, "u", "\xE2\x82x"}, "HTTP 400 from u: \uFFFDx"},
        {"truncated at end", HttpStatusFailure{400, "u", "ok\xF0\x9F\x98"}, "HTTP 400 from u: ok\uFFFD"},
        {"surrogate", HttpStatusFailure{400, "u", "\xED\xA0\x80"}, "HTTP 400 from u: \uFFFD\uFFFD\uFFFD"},
        {"overlong", HttpStatusFailure{400, "u", "\xC0\xAF\xE0\x80\xAF"},
         "HTTP 400 from u: \uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", HttpStatusFailure{400, "u", "\xF4\x90\x80\x80"},
         "HTTP 400 from u: \uFFFD\uFFFD\uFFFD\uFFFD"},
        {"valid multibyte", HttpStatusFailure{400, "u", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
         "HTTP 400 from u: \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    // Every failure, whatever its shape, must come out as Kind::Http with "HTTP error: " before
    // its text.
    for (const auto& c : cases) {
        const BrokerError e = http_error(c.failure);
        EXPECT_EQ(e.kind(), BrokerError::Kind::Http) << c.name;
        EXPECT_EQ(e.display(), "HTTP error: " + c.text) << c.name;
    }
}

}  // namespace
}  // namespace velquor
