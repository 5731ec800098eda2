#include "velquor/dxtrade/auth/session_settings.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(DxBaseUrl, LosesEveryTrailingSlashAndRefusesUserInfo) {
    const std::pair<const char*, const char*> ok[] = {
        {"https://t.example", "https://t.example"},
        {"https://t.example///", "https://t.example"},
        {"https://t.example/app/", "https://t.example/app"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"", ""},
    };
    for (const auto& [in, out] : ok) {
        auto r = dx_base_url(in);
        ASSERT_TRUE(r) << in;
        EXPECT_EQ(*r, out);
    }
    for (const char* bad : {"https://user:secret@t.example", "https://user@t.example/", "http://:pw@127.0.0.1:1"}) {
        auto r = dx_base_url(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::Config);
        EXPECT_EQ(r.error().text().find("secret"), std::string::npos) << "the password stays out of the text";
    }
}

TEST(DxAgentSettings, BrowserAgentWithThirtySecondTimeouts) {
    const auto s = dx_agent_settings();
    EXPECT_EQ(s.user_agent,
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36");
    EXPECT_EQ(s.request_timeout, std::chrono::seconds(30));
    EXPECT_EQ(s.connect_timeout, std::chrono::seconds(30));
    EXPECT_EQ(s.max_redirects, 5);
    EXPECT_TRUE(s.ca_file.empty());
}

}  // namespace
}  // namespace velquor
