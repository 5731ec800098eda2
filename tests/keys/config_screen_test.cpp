/*
 * Tests of the configuration screen's key handling, run through the test Harness with the app put
 * into Configuration mode before any key is pressed. A walk helper records the focus cycle for
 * each broker, a table of key cases checks edits on the focused field, and the save cases check at
 * once the form error, the status, the in-memory config, the credential store and the file under
 * APPDATA. APPDATA points into a temporary folder in each save test, so the default path can be
 * checked for existence and reread. Enter saves and returns to Main on success; Esc leaves without
 * touching the config or the disk.
 */
#include "keys/config_screen.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "keys_harness.hpp"
#include "velquor/settings/config_file.hpp"

namespace velquor {
namespace {

using namespace test;
using F = ConfigField;

// Starts from the form's first focus and presses the key up to nine times, stopping when the focus
// is back on Broker. The result therefore holds the start and the closing Broker, one more entry
// than the fields in the cycle: dxtrade's seven fields give eight entries. The bound of nine keeps
// a broken cycle from looping forever.
std::vector<F> walk(BrokerType broker, const KeyEvent& key) {
    Harness h;
    h.app.mode = UiMode::Configuration;
    h.app.config_form.broker = broker;
    std::vector<F> seen{h.app.config_form.focus};
    for (int i = 0; i < 9; ++i) {
        // A fresh error before each press shows that every focus move clears it, not only the
        // first.
        h.app.config_form.error = "complaint";
        h.press(key);
        EXPECT_EQ(h.app.config_form.error, "") << "moving the focus empties the error";
        seen.push_back(h.app.config_form.focus);
        if (seen.back() == F::Broker) break;
    }
    return seen;
}

TEST(ConfigScreen, FocusOrderFollowsTheBroker) {
    // Since both walks start and end on Broker, the backward expectations are just these lists
    // reversed. Control+Tab is expected to walk forward like Tab, and both Shift+Tab and
    // Shift+BackTab backward.
    const std::vector<F> dx = {F::Broker, F::Url,       F::Username, F::Password,
                               F::Account, F::AllowLive, F::DebugLog, F::Broker};
    const std::vector<F> ib = {F::Broker, F::Gateway, F::ClientId, F::Account, F::AllowLive, F::DebugLog, F::Broker};
    const std::vector<F> dx_back(dx.rbegin(), dx.rend());
    const std::vector<F> ib_back(ib.rbegin(), ib.rend());
    EXPECT_EQ(walk(BrokerType::dxtrade, named(Key::Tab)), dx);
    EXPECT_EQ(walk(BrokerType::ibkr, named(Key::Tab, Modifiers::CONTROL)), ib);
    EXPECT_EQ(walk(BrokerType::dxtrade, named(Key::Tab, Modifiers::SHIFT)), dx_back);
    EXPECT_EQ(walk(BrokerType::ibkr, named(Key::BackTab, Modifiers::SHIFT)), ib_back);
    // From a field of the other broker the table still leads back into the walk.
    EXPECT_EQ(next_config_field(F::Password, BrokerType::ibkr), F::Account);
    EXPECT_EQ(previous_config_field(F::Gateway, BrokerType::dxtrade), F::Broker);
}

TEST(ConfigScreen, KeysEditTheFocusedField) {
    struct Case {
        std::string name;
        F focus;
        std::vector<KeyEvent> keys;
        std::string url, client_id;
        BrokerType broker;
        bool allow_live;
    };
    const auto DX = BrokerType::dxtrade, IB = BrokerType::ibkr;
    const Case cases[] = {
        {"any character, space included", F::Url, {ch('/'), ch(' '), ch('X', Modifiers::SHIFT), ch(U'ü')},
         "https://a/ Xü", "12", DX, false},
        {"backspace", F::Url, {named(Key::Backspace), named(Key::Backspace)}, "https:/", "12", DX, false},
        {"client id takes digits", F::ClientId, {ch('3'), ch('-'), ch(' '), ch('x'), ch('4')}, "https://a", "1234", DX,
         false},
        {"client id backspace", F::ClientId, {named(Key::Backspace), named(Key::Backspace), named(Key::Backspace)},
         "https://a", "", DX, false},
        {"space toggles broker", F::Broker, {ch(' ')}, "https://a", "12", IB, false},
        {"arrows toggle broker", F::Broker, {named(Key::Left), named(Key::Right), named(Key::Right)}, "https://a", "12",
         IB, false},
        {"letters ignored on toggles", F::Broker, {ch('x'), named(Key::Backspace)}, "https://a", "12", DX, false},
        {"allow live toggles", F::AllowLive, {ch(' '), ch('y')}, "https://a", "12", DX, true},
        {"arrows do nothing on texts", F::Url, {named(Key::Left), named(Key::Up), named(Key::Home)}, "https://a", "12",
         DX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.app.mode = UiMode::Configuration;
        h.app.config_form.url = "https://a";
        h.app.config_form.client_id = "12";
        h.app.config_form.focus = c.focus;
        for (const auto& k : c.keys) h.press(k);
        EXPECT_EQ(h.app.config_form.url, c.url);
        EXPECT_EQ(h.app.config_form.client_id, c.client_id);
        EXPECT_EQ(h.app.config_form.broker, c.broker);
        EXPECT_EQ(h.app.config_form.allow_live, c.allow_live);
        EXPECT_EQ(h.app.config_form.focus, c.focus);
        EXPECT_EQ(h.app.mode, UiMode::Configuration);
    }
}

TEST(ConfigScreen, EscLeavesWithoutSaving) {
    TempDir dir;
    ScopedEnv appdata("APPDATA", dir.file("appdata"));
    Harness h;
    // The whole config must match this copy after Esc, even though the form's URL was changed.
    const Config before = h.app.config;
    h.app.mode = UiMode::Configuration;
    h.app.config_form.url = "https://changed";
    h.press(named(Key::Esc));
    EXPECT_EQ(h.app.mode, UiMode::Main);
    EXPECT_EQ(h.app.config, before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("appdata/velquor/config.toml")));
}

// Enter on a filled form; without a file of its own the program saves to
// the default path, APPDATA/velquor/config.toml.
TEST(ConfigScreen, SaveOutcomes) {
    // status is a format pattern whose {} becomes the saved file's path; an empty status means the
    // save must not happen at all.
    struct Case {
        std::string name;
        ConfigForm form;
        bool connected = false;
        bool store_fails = false;
        bool file_fails = false;
        std::string error;
        std::string status;
        // The in-memory broker settings afterwards.
        BrokerConfig broker;
        std::optional<std::string> account;
        bool stored = false;  // the credentials reached the store
    };
    // Text fields carry surrounding spaces so trimming is checked, while the username and password
    // keep theirs because credentials are stored exactly as typed.
    auto form = [](BrokerType b) {
        ConfigForm f;
        f.broker = b;
        f.url = " https://dx.example ";
        f.username = " trader";
        f.password = "pa ss";
        f.gateway = " 127.0.0.1:4001 ";
        f.client_id = "-5";
        f.account = " ACC1 ";
        f.allow_live = true;
        return f;
    };
    BrokerConfig original;
    original.base_url = "https://old";
    original.gateway_address = "old-gw";
    original.client_id = 9;
    BrokerConfig ibkr_saved;
    ibkr_saved.broker_type = BrokerType::ibkr;
    ibkr_saved.gateway_address = "127.0.0.1:4001";
    ibkr_saved.client_id = -5;
    BrokerConfig dx_saved;
    dx_saved.base_url = "https://dx.example";

    auto big_id = form(BrokerType::ibkr);
    // 2147483648 is one past the largest int32, so the id is dropped (ibkr_no_id) and the blank
    // account becomes none, yet the save still succeeds.
    big_id.client_id = "2147483648";
    big_id.account = "  ";
    auto no_gateway = form(BrokerType::ibkr);
    no_gateway.gateway = " ";
    auto no_url = form(BrokerType::dxtrade);
    no_url.url = "";
    BrokerConfig ibkr_no_id = ibkr_saved;
    ibkr_no_id.client_id.reset();
    // No-break, figure and ideographic spaces pasted along with a value.
    auto pasted = form(BrokerType::dxtrade);
    pasted.url = "\u00a0https://dx.example\u202f";
    pasted.account = "ACC1\u3000";
    auto blank_url = form(BrokerType::dxtrade);
    // Nothing but blanks remains, so after trimming the URL is empty and the save is refused.
    blank_url.url = "\u00a0\u2007";

    // Only the dxtrade cases expect stored credentials; a connected app adds "— reconnect to
    // apply" to the status. A refused store leaves the config as before, while a failed file write
    // still updates the broker and account in memory but keeps the screen open.
    const Case cases[] = {
        {"ibkr", form(BrokerType::ibkr), false, false, false, "", "Config saved to {}", ibkr_saved, "ACC1", false},
        {"ibkr, id out of range, no account", big_id, true, false, false, "", "Config saved to {} — reconnect to apply",
         ibkr_no_id, std::nullopt, false},
        {"ibkr without gateway", no_gateway, false, false, false, "Gateway address is required", "", original,
         std::nullopt, false},
        {"dxtrade", form(BrokerType::dxtrade), true, false, false, "", "Config saved to {} — reconnect to apply", dx_saved,
         "ACC1", true},
        {"dxtrade without url", no_url, false, false, false, "URL is required", "", original, std::nullopt, false},
        {"unicode white space trimmed", pasted, false, false, false, "", "Config saved to {}", dx_saved, "ACC1", true},
        {"url of unicode blanks only", blank_url, false, false, false, "URL is required", "", original, std::nullopt,
         false},
        {"store refuses", form(BrokerType::dxtrade), false, true, false,
         "Keyring error: config error: Failed to save username to keyring: Couldn't access platform secure storage: "
         "locked",
         "", original, std::nullopt, false},
        {"file cannot be written", form(BrokerType::ibkr), false, false, true, "", "", ibkr_saved, "ACC1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A file where the folder should be makes the write fail.
        if (c.file_fails) write_text(dir.file("appdata"), "not a folder");
        ScopedEnv appdata("APPDATA", dir.file("appdata"));
        const std::string file = dir.file("appdata/velquor/config.toml");
        Harness h;
        if (c.connected) h.connect();
        // Failing the username entry makes the credential save fail, which produces the Keyring
        // error text.
        if (c.store_fails) h.store->fail_entry("username", CredentialError::no_storage_access("locked"));
        h.app.config.broker = original;
        // These settings are unrelated to the form; the checks further down show a save leaves
        // them alone.
        h.app.config.hotkeys = {{"Alt+9", "limit_buy", 3.0, std::nullopt}};
        h.app.config.tui.refresh_ms = 250;
        h.app.config.theme = "dark";
        const Config before = h.app.config;
        h.app.mode = UiMode::Configuration;
        h.app.config_form = c.form;

        h.press(named(Key::Enter));

        // For example, "Config saved to {}" becomes "Config saved to " followed by
        // dir/appdata/velquor/config.toml.
        const bool saved = c.status != "";
        EXPECT_EQ(h.app.status, saved ? fmt::format(fmt::runtime(c.status), file) : "");
        EXPECT_EQ(h.app.mode, saved ? UiMode::Main : UiMode::Configuration);
        EXPECT_EQ(h.app.config.broker, c.broker);
        if (c.file_fails) {
            // Only the prefix is checked; the text after it comes from the failed write.
            EXPECT_EQ(h.app.config_form.error.rfind("Save error: config error: ", 0), 0u) << h.app.config_form.error;
            EXPECT_TRUE(h.app.config.account.allow_live) << "the changes stay in memory";
        } else {
            EXPECT_EQ(h.app.config_form.error, c.error);
        }
        if (saved || c.file_fails) {
            EXPECT_EQ(h.app.config.account.id, c.account);
            EXPECT_TRUE(h.app.config.account.allow_live);
        } else {
            // Refused saves, for validation or the store, must leave every config field as it was.
            EXPECT_EQ(h.app.config, before);
        }
        EXPECT_EQ(h.app.config.hotkeys, before.hotkeys);
        EXPECT_EQ(h.app.config.tui.refresh_ms, 250u);
        EXPECT_EQ(h.app.config.theme, "dark");

        auto creds = load_credentials(*h.store);
        EXPECT_EQ(creds.has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(creds->username, " trader") << "stored exactly as typed";
            EXPECT_EQ(creds->password, "pa ss");
        }

        // The file exists exactly when the save succeeded; reloading it must give the in-memory
        // config back and no password text.
        ASSERT_EQ(std::filesystem::exists(file), saved);
        if (saved) {
            auto loaded = load_config(file);
            ASSERT_TRUE(loaded) << loaded.error().display();
            EXPECT_EQ(*loaded, h.app.config);
            EXPECT_EQ(read_text(file).find("pa ss"), std::string::npos) << "no secret in the file";
        }
    }
}

TEST(ConfigScreen, DebugLogPathOpensAtOnceAndEmptyKeepsTheOldFile) {
    TempDir dir;
    ScopedEnv appdata("APPDATA", dir.file("appdata"));
    Harness h;
    h.app.mode = UiMode::Configuration;
    h.app.config_form.url = "https://dx.example";
    // The spaces around the path check that it is trimmed before use.
    h.app.config_form.debug_log = " " + dir.file("logs/new.log") + " ";
    h.press(named(Key::Enter));
    EXPECT_EQ(h.app.config.tui.debug_log, dir.file("logs/new.log"));
    // The line lands in the new file right after the save, so the log is opened at once rather
    // than at the next start.
    debug_log_line("after first save");
    EXPECT_EQ(read_text(dir.file("logs/new.log")), "after first save\n");

    h.app.mode = UiMode::Configuration;
    // Clearing the field removes debug_log from the config and the file, but later lines still go
    // to the file already open.
    h.app.config_form.debug_log.clear();
    h.press(named(Key::Enter));
    EXPECT_EQ(h.app.config.tui.debug_log, std::nullopt);
    EXPECT_EQ(read_text(dir.file("appdata/velquor/config.toml")).find("debug_log"), std::string::npos);
    debug_log_line("after second save");
    EXPECT_EQ(read_text(dir.file("logs/new.log")), "after first save\nafter second save\n");
}

// allow_live saved on the configuration screen reaches the account popup at
// once, without a reconnect.
TEST(ConfigScreen, AllowLiveTakesEffectWithoutReconnect) {
    TempDir dir;
    ScopedEnv appdata("APPDATA", dir.file("appdata"));
    Harness h;
    auto& broker = h.connect();
    // The form is filled from the config, so a base URL is needed to pass the "URL is required"
    // check.
    h.app.config.broker.base_url = "https://dx.example";
    h.app.state.account_list = {account("LIVE1", false)};

    h.press(ch('a'));
    h.press(named(Key::Enter));
    EXPECT_EQ(h.app.status, "Blocked: LIVE1 is a live account (enable allow_live to trade live)");
    h.press(named(Key::Esc));

    h.press(named(Key::Esc));  // configuration screen
    // Five Tabs from Broker on dxtrade pass Url, Username, Password and Account to reach
    // AllowLive.
    for (int i = 0; i < 5; ++i) h.press(named(Key::Tab));
    ASSERT_EQ(h.app.config_form.focus, F::AllowLive);
    h.press(ch(' '));
    h.press(named(Key::Enter));
    // The status still asks for a reconnect because a session is open, yet the popup below already
    // uses the new allow_live.
    EXPECT_EQ(h.app.status, "Config saved to " + dir.file("appdata/velquor/config.toml") + " — reconnect to apply");

    h.press(ch('a'));
    h.press(named(Key::Enter));
    EXPECT_EQ(h.app.status, "Switching to LIVE1");
    EXPECT_EQ(broker.calls().front(), "switch_account(LIVE1)");
}

// Started with a file of its own (-c), the program saves into that file:
// the edits are there at the next start with the same option.
TEST(ConfigScreen, SaveWritesTheFileTheProgramWasStartedWith) {
    TempDir dir;
    ScopedEnv appdata("APPDATA", dir.file("appdata"));
    const std::string mine = dir.file("my.toml");
    // The file has a theme and a comment besides the edited key, so the reread shows the rest of
    // the file survives the save.
    write_text(mine,
               "theme = \"dark\"\n# a comment of the user's\n[broker]\nbase_url = \"https://dx.example\"\n"
               "[account]\nid = \"OLD\"\n");
    auto loaded = load_config(mine);
    ASSERT_TRUE(loaded) << loaded.error().display();
    Harness h;
    h.app.config = *loaded;
    h.app.config_path = mine;

    h.press(named(Key::Esc));  // the configuration screen, filled from the config
    ASSERT_EQ(h.app.mode, UiMode::Configuration);
    // Four Tabs reach Account; the three Backspaces then erase "OLD" before "NEW" is typed.
    for (int i = 0; i < 4; ++i) h.press(named(Key::Tab));
    ASSERT_EQ(h.app.config_form.focus, F::Account);
    for (int i = 0; i < 3; ++i) h.press(named(Key::Backspace));
    h.type(U"NEW");
    h.press(named(Key::Enter));

    EXPECT_EQ(h.app.config_form.error, "");
    EXPECT_EQ(h.app.mode, UiMode::Main);
    EXPECT_EQ(h.app.status, "Config saved to " + mine);
    auto reread = load_config(mine);
    ASSERT_TRUE(reread) << reread.error().display();
    EXPECT_EQ(reread->account.id, "NEW");
    EXPECT_EQ(reread->theme, "dark");
    EXPECT_EQ(*reread, h.app.config);
    EXPECT_FALSE(std::filesystem::exists(dir.file("appdata/velquor/config.toml"))) << "the default file stays untouched";
}

TEST(ConfigScreen, ClientIdTexts) {
    // Accepted texts are one optional sign followed by decimal digits within the int32 range; an
    // empty text, a lone or double sign, an inner space, hex, or one past INT32_MAX give none.
    const std::pair<std::string, std::optional<std::int32_t>> cases[] = {
        {"42", 42},           {"+42", 42},          {"-5", -5},           {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
        {"-", std::nullopt},  {"+-5", std::nullopt}, {"1 2", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_client_id(text), expected) << text;
}

}  // namespace
}  // namespace velquor
