// What the scan before the TOML parser guards: files nested deeper than the
// parser's recursion can take are refused with a positioned error, and an
// error block never shows the value of a `username` or `password` key.

#include <string>

#include <gtest/gtest.h>

#include "settings_fixture.hpp"
#include "velquor/settings/config_file.hpp"

namespace velquor {
namespace {

// Concatenates n copies of s; n of zero gives an empty string.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// "a.a.….a" with n parts.
std::string dotted(std::size_t n) { return repeat("a.", n - 1) + "a"; }

// The block after "config error: Failed to parse <path>: ", or "OK".
std::string load_block(const std::string& toml) {
    test::TempDir dir;
    const std::string path = dir.file("config.toml");
    test::write_text(path, toml);
    auto config = load_config(path);
    if (config) return "OK";
    // The path is part of the message and each call gets a new folder, so the prefix is rebuilt
    // from this call's path before it is cut off.
    const std::string prefix = "config error: Failed to parse " + path + ": ";
    const std::string& shown = config.error().display();
    // rfind from position 0 is a starts-with test; a message without the prefix comes back marked
    // and whole, so the comparing EXPECT shows it instead of a cut-off block.
    if (shown.rfind(prefix, 0) != 0) return "unexpected: " + shown;
    return shown.substr(prefix.size());
}

const std::string broker = "[broker]\nbase_url = \"u\"\n";
// The last line of every refusal block; the head with its position is checked separately.
const std::string too_deep = "exceeded maximum nesting depth of 512\n";

struct DepthCase {
    const char* name;
    std::string toml;
    const char* at;  // "line L, column C" of the refusal; nullptr: accepted
};

// Part k of a dotted key starts at column 2k-1, so dotted(513) is refused at column 1025, its
// 513th part, and with a header's leading '[' at 1026. Under [broker] the refusal comes one part
// sooner, at 1023, part 512, and a 13-part key under a 500-part header is refused at column 25,
// its 13th part: 500 + 13 = 513. Nested arrays stop at column 517, the 513th '[' after "x = ".
TEST(TomlNesting, RefusedPastTheLimitAtTheFirstLevelTooMany) {
    const DepthCase cases[] = {
        {"dotted key at the limit", dotted(512) + " = 1\n" + broker, nullptr},
        {"dotted key one past", dotted(513) + " = 1\n" + broker, "line 1, column 1025"},
        {"the reported 80 KB key", broker + dotted(40000) + " = 1\n", "line 3, column 1023"},
        {"table header at the limit", broker + "[" + dotted(512) + "]\n", nullptr},
        {"table header one past", broker + "[" + dotted(513) + "]\n", "line 3, column 1026"},
        {"array of tables counts its array", broker + "[[" + dotted(512) + "]]\n", "line 3, column 1"},
        {"a key under a deep header", broker + "[" + dotted(500) + "]\n" + dotted(13) + " = 1\n",
         "line 4, column 25"},
        {"dotted keys inside nested inline tables", "x = " + repeat("{ b.b.b.b.b.b.b.b = ", 80) + "1" +
                                                        repeat(" }", 80) + "\n" + broker,
         "line 1, column 1281"},
        {"nested arrays", "x = " + repeat("[", 600) + repeat("]", 600) + "\n" + broker, "line 1, column 517"},
        {"dots and brackets inside strings and comments do not nest",
         "x = \"" + dotted(2000) + "\"\ny = '''\n" + repeat("[", 2000) + "'''\n# " + dotted(2000) + "\n\"" +
             dotted(2000) + "\" = 1\n" + broker,
         nullptr},
    };
    // Accepted cases need only the "OK"; refused ones are checked at both ends of the block,
    // leaving the echoed source lines in between unchecked.
    for (const auto& c : cases) {
        const std::string block = load_block(c.toml);
        if (!c.at) {
            EXPECT_EQ(block, "OK") << c.name;
            continue;
        }
        const std::string head = std::string("TOML parse error at ") + c.at + "\n";
        EXPECT_EQ(block.substr(0, head.size()), head) << c.name;
        // Guards the substr below: on a block shorter than the tail, the start position would wrap
        // to a huge size_t and substr would throw.
        ASSERT_GE(block.size(), too_deep.size()) << c.name;
        EXPECT_EQ(block.substr(block.size() - too_deep.size()), too_deep) << c.name;
    }
}

// Each expected block shows the secret as exactly eight asterisks whatever its length, both in the
// echoed line and in the reason; other keys, even password_hint, are echoed unmasked.
TEST(TomlSecrets, EchoedLineAndReasonNeverShowTheValue) {
    struct Case {
        const char* name;
        std::string toml;
        std::string block;
    };
    const Case cases[] = {
        {"junk after the password", "password = \"hunter2\" junk\n" + broker,
         "TOML parse error at line 1, column 22\n"
         "  |\n"
         "1 | password = ********\n"
         "  |            ^^^^^^^^\n"
         "Error while parsing key-value pair: expected a comment or whitespace, saw '********'\n"},
        {"a user name of the wrong type", broker + "username = 123456\n",
         "TOML parse error at line 3, column 12\n"
         "  |\n"
         "3 | username = ********\n"
         "  |            ^^^^^^^^\n"
         "invalid type: integer `********`, expected a string\n"},
        {"quoted key", "[broker]\n\"password\" = \"hunter2\" x\n",
         "TOML parse error at line 2, column 24\n"
         "  |\n"
         "2 | \"password\" = ********\n"
         "  |              ^^^^^^^^\n"
         "Error while parsing key-value pair: expected a comment or whitespace, saw '********'\n"},
        {"dotted key", "broker.password = \"hunter2\" x\n",
         "TOML parse error at line 1, column 29\n"
         "  |\n"
         "1 | broker.password = ********\n"
         "  |                   ^^^^^^^^\n"
         "Error while parsing key-value pair: expected a comment or whitespace, saw '********'\n"},
        {"inside a multi-line string", broker + "password = \"\"\"hunter2\nhun\\qter2\n\"\"\"\n",
         "TOML parse error at line 4, column 5\n"
         "  |\n"
         "4 | ********\n"
         "  | ^^^^^^^^\n"
         "Error while parsing string: unknown escape sequence '********'\n"},
        {"inline table: other values stay", "broker = { base_url = \"u\", username = \"hunter2\", password = "
                                            "\"hunter2\" x }\n",
         "TOML parse error at line 1, column 71\n"
         "  |\n"
         "1 | broker = { base_url = \"u\", username = ********, password = ******** }\n"
         "  |                                                            ^^^^^^^^^^\n"
         "Error while parsing inline table: expected comma or closing '}', saw '********'\n"},
        {"an error on another line shows that line", "[broker]\npassword = \"hunter2\"\nbase_url = 1\n",
         "TOML parse error at line 3, column 12\n"
         "  |\n"
         "3 | base_url = 1\n"
         "  |            ^\n"
         "invalid type: integer `1`, expected a string\n"},
        {"other keys are shown as they are", broker + "password_hint = \"h1\" x\n",
         "TOML parse error at line 3, column 22\n"
         "  |\n"
         "3 | password_hint = \"h1\" x\n"
         "  |                      ^\n"
         "Error while parsing key-value pair: expected a comment or whitespace, saw 'x'\n"},
    };
    for (const auto& c : cases) {
        const std::string block = load_block(c.toml);
        EXPECT_EQ(block, c.block) << c.name;
        // Checking "hun" as well catches a fragment leaking on its own, such as the first line of
        // the multi-line password.
        EXPECT_EQ(block.find("hunter2"), std::string::npos) << c.name;
        EXPECT_EQ(block.find("hun"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace velquor
