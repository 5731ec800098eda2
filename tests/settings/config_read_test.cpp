// Reading config.toml: each row is a file and the Config it gives, or the
// reason and position of the error it fails with.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "settings_fixture.hpp"
#include "velquor/settings/config_file.hpp"

namespace velquor {
namespace {

// A row that loads sets expect and leaves error null; a failing row leaves expect empty. A null at
// means the error block is just the reason line, with no position header.
struct ReadCase {
    const char* name;
    const char* toml;
    std::function<void(Config&)> expect = {};  // edits the minimal config into the expected one
    const char* error = nullptr;               // the reason line of the error
    const char* at = nullptr;                  // "line L, column C"; nullptr: no position shown
};

// What [broker] base_url = "u" alone gives.
Config minimal() {
    Config c;
    c.broker.base_url = "u";
    return c;
}

// Rows that load come first, then rows that fail with a reason and usually a position.
const ReadCase read_cases[] = {
    {"only base_url gives every default", "[broker]\nbase_url = \"u\"\n", [](Config&) {}},
    {"empty hotkeys array means no hotkeys", "hotkeys = []\n[broker]\nbase_url = \"u\"\n",
     [](Config& c) { c.hotkeys.clear(); }},
    {"hotkey tables replace the defaults, integers read as floats",
     "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"Alt+9\"\naction = \"limit_buy\"\nquantity = 3\n"
     "price_offset = -0.25\n[[hotkeys]]\nkey = \"Shift+Q\"\naction = \"nonsense\"\n",
     [](Config& c) {
         // The integer 3 is read as 3.0, and an unknown action such as "nonsense" is still
         // accepted when loading.
         c.hotkeys = {{"Alt+9", "limit_buy", 3.0, -0.25}, {"Shift+Q", "nonsense", std::nullopt, std::nullopt}};
     }},
    {"hotkeys in array form", "hotkeys = [[\"Alt+9\", \"limit_sell\", 4], [\"k\", \"close_half\"]]\n[broker]\nbase_url = \"u\"\n",
     [](Config& c) {
         // The array form is positional (key, action, quantity, price_offset); trailing entries
         // left out become std::nullopt.
         c.hotkeys = {{"Alt+9", "limit_sell", 4.0, std::nullopt}, {"k", "close_half", std::nullopt, std::nullopt}};
     }},
    {"every key given",
     "theme = \"dark\"\n[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"\"\nclient_id = -1\n"
     "username = \"trader\"\npassword = \"pw\"\n[account]\nid = \"U1\"\nallow_live = true\n[tui]\nrefresh_ms = 0\n"
     "debug_log = \"~/d.log\"\n",
     [](Config& c) {
         c.theme = "dark";
         // Empty strings are kept as given rather than replaced by defaults, and a negative
         // client_id is accepted.
         c.broker = {BrokerType::ibkr, "", "", -1, "trader", "pw"};
         c.account = {"U1", true};
         // refresh_ms 0 is accepted, and "~/d.log" is kept as written, with no expansion.
         c.tui = {0, "~/d.log"};
     }},
    {"unknown keys and tables are skipped",
     "[broker]\nbase_url = \"u\"\ntimeout = 5\n[ui]\nx = [1, { a = 2 }]\n[[hotkeys]]\nkey = \"k\"\n"
     "action = \"close_half\"\ncomment = \"c\"\n",
     [](Config& c) { c.hotkeys = {{"k", "close_half", std::nullopt, std::nullopt}}; }},
    {"broker in array form", "broker = [\"ibkr\", \"https://x\"]\n",
     [](Config& c) {
         // Only broker_type and base_url are given in array form; the remaining BrokerConfig
         // fields keep their defaults.
         c.broker.broker_type = BrokerType::ibkr;
         c.broker.base_url = "https://x";
     }},
    {"broker type as a one-entry table", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = {} }\n",
     [](Config& c) { c.broker.broker_type = BrokerType::ibkr; }},
    {"a date where a record is expected takes the defaults", "account = 1979-05-27\n[broker]\nbase_url = \"u\"\n",
     [](Config&) {}},

    {"no broker table", "[tui]\nrefresh_ms = 5\n", {}, "missing field `broker`"},
    {"no base_url, also for ibkr", "[broker]\nbroker_type = \"ibkr\"\n", {}, "missing field `base_url`",
     "line 1, column 1"},
    {"client_id beyond i32", "[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n", {},
     "invalid value: integer `2147483648`, expected i32", "line 3, column 13"},
    {"negative refresh_ms", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -1\n", {},
     "invalid value: integer `-1`, expected u64", "line 4, column 14"},
    {"float refresh_ms", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = 1.5\n", {},
     "invalid type: floating point `1.5`, expected u64", "line 4, column 14"},
    {"quantity as a string", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"k\"\naction = \"limit_buy\"\nquantity = \"3\"\n",
     {}, "invalid type: string \"3\", expected f64", "line 6, column 12"},
    {"broker type letter case counts", "[broker]\nbase_url = \"u\"\nbroker_type = \"IBKR\"\n", {},
     "unknown variant `IBKR`, expected `dxtrade` or `ibkr`", "line 3, column 15"},
    {"broker type empty table", "[broker]\nbase_url = \"u\"\nbroker_type = {}\n", {},
     "wanted exactly 1 element, found 0 elements", "line 3, column 15"},
    {"broker type table of two", "[broker]\nbase_url = \"u\"\nbroker_type = { dxtrade = [], ibkr = [] }\n", {},
     "wanted exactly 1 element, more than 1 element", "line 3, column 15"},
    {"broker type number", "[broker]\nbase_url = \"u\"\nbroker_type = 5\n", {}, "wanted string or table",
     "line 3, column 15"},
    {"allow_live as text", "[broker]\nbase_url = \"u\"\n[account]\nallow_live = \"yes\"\n", {},
     "invalid type: string \"yes\", expected a boolean", "line 4, column 14"},
    {"base_url as a number", "[broker]\nbase_url = 1\n", {}, "invalid type: integer `1`, expected a string",
     "line 2, column 12"},
    {"broker as a text", "broker = \"x\"\n", {}, "invalid type: string \"x\", expected struct BrokerConfig",
     "line 1, column 10"},
    {"broker as a date-time", "broker = 1979-05-27T07:32:00Z\n", {}, "missing field `base_url`", "line 1, column 10"},
    {"broker array form without base_url", "broker = [\"ibkr\"]\n", {},
     "invalid length 1, expected struct BrokerConfig with 6 elements", "line 1, column 10"},
    {"hotkey without action", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"k\"\n", {}, "missing field `action`",
     "line 3, column 1"},
    {"hotkey without key and action", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\ncomment = \"c\"\n", {},
     "missing field `key`", "line 3, column 1"},
    {"hotkey array form without action", "hotkeys = [[\"Alt+9\"]]\n[broker]\nbase_url = \"u\"\n", {},
     "invalid length 1, expected struct HotkeyBinding with 4 elements", "line 1, column 12"},
    {"hotkeys as a number", "hotkeys = 3\n[broker]\nbase_url = \"u\"\n", {},
     "invalid type: integer `3`, expected a sequence", "line 1, column 11"},
    {"the first error in the file is the one reported", "[tui]\nrefresh_ms = -1\n[broker]\nbase_url = 1\n", {},
     "invalid value: integer `-1`, expected u64", "line 2, column 14"},
};

// The parameter is the whole ReadCase, so the std::function edit in each row runs inside the test.
class ConfigRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigRead, GivesConfigOrError) {
    const ReadCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("config.toml");
    test::write_text(path, c.toml);

    auto config = load_config(path);
    if (!c.error) {
        ASSERT_TRUE(config.has_value()) << config.error().display();
        Config expected = minimal();
        // The row's edit turns minimal() into the expected Config, so each row lists only how it
        // differs.
        c.expect(expected);
        EXPECT_EQ(*config, expected);
        return;
    }
    ASSERT_FALSE(config.has_value());
    // Every failing row must give a Config-kind error, not some other BrokerError kind.
    EXPECT_EQ(config.error().kind(), BrokerError::Kind::Config);
    const std::string prefix = "config error: Failed to parse " + path + ": ";
    const std::string& shown = config.error().display();
    ASSERT_EQ(shown.substr(0, prefix.size()), prefix) << shown;
    const std::string block = shown.substr(prefix.size());
    if (!c.at) {
        // Without a position, the block must be exactly the reason line; "missing field `broker`"
        // has no place in the file to point at.
        EXPECT_EQ(block, std::string(c.error) + "\n");
        return;
    }
    const std::string head = std::string("TOML parse error at ") + c.at + "\n";
    const std::string tail = std::string("\n") + c.error + "\n";
    // Only the header and the final reason line are checked. The echoed source line and carets
    // between them are left to the golden-file test.
    EXPECT_EQ(block.substr(0, head.size()), head) << block;
    // This guard keeps the substr start below from wrapping around and throwing when the block is
    // shorter than the tail.
    ASSERT_GE(block.size(), tail.size());
    EXPECT_EQ(block.substr(block.size() - tail.size()), tail) << block;
}

INSTANTIATE_TEST_SUITE_P(Rows, ConfigRead, ::testing::ValuesIn(read_cases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             std::string n;
                             // gtest needs parameter names of letters, digits and underscores, so
                             // every other character becomes '_'. The cast avoids passing a
                             // negative char to isalnum.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(DefaultHotkeys, SixBindingsInOrder) {
    // Order matters here: vector equality compares the bindings position by position.
    const std::vector<HotkeyBinding> expected = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt}, {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},          {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(default_hotkeys(), expected);
}

}  // namespace
}  // namespace velquor
