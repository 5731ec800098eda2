#include "velquor/dxtrade/auth/csrf_token.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(ScrapeCsrfToken, TakesTheContentAfterTheFirstCsrfName) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(<meta name="csrf" content="abc">)", "abc"},
        {R"(<head><meta name="csrf" id="m" content="t-1_2=="></head>)", "t-1_2=="},
        {R"(<meta content="before" name="csrf"><meta content="after">)", "after"},
        {R"(<meta name="csrf" content=" spaced &amp; ">)", " spaced &amp; "},
        {R"(<meta name="csrf" content="">)", ""},
        {R"(<meta name="csrf" content="x"><meta name="csrf" content="y">)", "x"},
        {R"(<meta name="other" content="abc">)", ""},
        {R"(<meta name="CSRF" content="abc">)", ""},
        {R"(<meta name="csrf">)", ""},
        {R"(<meta name="csrf" content="unterminated)", ""},
        {"", ""},
        // A token that could add a header of the page's choosing is no token.
        {"<meta name=\"csrf\" content=\"abc\r\nX-Evil: 1\">", ""},
        {"<meta name=\"csrf\" content=\"a\tb\">", ""},
        {"<meta name=\"csrf\" content=\"a\x7f\">", ""},
        {"<meta name=\"csrf\" content=\"caf\xc3\xa9\">", "caf\xc3\xa9"},
    };
    for (const auto& [page, token] : cases) EXPECT_EQ(scrape_csrf_token(page), token) << page;
}

}  // namespace
}  // namespace velquor
