/*
 * Tests the framing and field layer the decoders rest on. `frame` puts a four-byte big-endian
 * length before a payload, and `frame_length` reads it back, rejecting lengths above
 * `kMaxMessageLength`. `FieldReader` walks NUL-ended fields and converts them with strict number
 * rules. It treats unset markers and empty fields as absent, keeps its first failure, and repairs
 * invalid UTF-8 in place. `FieldWriter` emits numbers in their shortest form, and
 * `decode_unicode_escapes` turns backslash-u escapes into UTF-8.
 */
#include "velquor/ibkr/tws/wire.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velquor::tws {
namespace {

using namespace std::string_literals;

// Fewer than four bytes give `nullopt`, meaning not enough data yet. A length above the cap gives
// -1: 0x00FFFFFF equals `kMaxMessageLength` and passes, while 0x01000000 and 0xFFFFFFFF do not.
TEST(Frame, LengthPrefixAndCap) {
    EXPECT_EQ(frame("ab\0"s), "\0\0\0\x03"s "ab\0"s);
    EXPECT_EQ(frame_length("\0\0"s), std::nullopt);
    EXPECT_EQ(frame_length("\0\0\x01\x00"s), 256);
    EXPECT_EQ(frame_length("\x00\xFF\xFF\xFF"s), static_cast<std::int64_t>(kMaxMessageLength));
    EXPECT_EQ(frame_length("\x01\x00\x00\x00"s), -1);
    EXPECT_EQ(frame_length("\xFF\xFF\xFF\xFF"s), -1);
}

// `parse_number` accepts plain decimals and exponents and rejects a plus sign, spaces, grouping
// commas, hex and values overflowing a double. `parse_integer` also rejects fractions and
// exponents. 9223372036854775808 overflows int64, yet it parses as a double.
TEST(FieldReader, StrictNumbers) {
    struct Case {
        std::string text;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
    };
    std::vector<Case> cases = {
        {"0", 0.0, 0},
        {"-12", -12.0, -12},
        {"150.25", 150.25, std::nullopt},
        {"1e3", 1000.0, std::nullopt},
        {"1.0E-4", 1e-4, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1,000", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"9223372036854775808", 9223372036854775808.0, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_number(c.text), c.number) << c.text;
        EXPECT_EQ(parse_integer(c.text), c.integer) << c.text;
    }
    // The words "Infinity" and "NaN" are accepted, unlike the other non-numeric forms.
    EXPECT_TRUE(std::isinf(*parse_number("Infinity")));
    EXPECT_TRUE(std::isnan(*parse_number("NaN")));
}

TEST(FieldReader, UnsetAndEmptyReadAsAbsent) {
    // The largest double and an empty field both read as an absent number, and the int32 maximum
    // as an absent int32. Reading past the last field fails with "message ends early".
    std::string p = "1.7976931348623157E308\0"s "\0"s "2147483647\0"s "7\0"s "2.5\0"s "1\0"s;
    FieldReader r(p);
    EXPECT_EQ(r.optional_number(), std::nullopt);
    EXPECT_EQ(r.optional_number(), std::nullopt);
    EXPECT_EQ(r.optional_int32(), std::nullopt);
    EXPECT_EQ(r.optional_int32(), 7);
    EXPECT_EQ(r.number(), 2.5);
    EXPECT_TRUE(r.boolean());
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.at_end());
    r.text();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failure(), "message ends early");
}

TEST(FieldReader, FirstFailureSticks) {
    // 2147483648 overflows int32: the read returns 0 and fails. Later reads also return 0 without
    // consuming "5", and the failure text quotes the bad field.
    std::string p = "2147483648\0"s "5\0"s;
    FieldReader r(p);
    EXPECT_EQ(r.int32(), 0);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.int32(), 0);  // reads nothing more once failed
    EXPECT_NE(r.failure().find("2147483648"), std::string::npos);
}

// Invalid bytes become U+FFFD while valid UTF-8 passes untouched. A truncated start at a field's
// end gives one replacement and leaves the next field intact. Overlong, surrogate and above-range
// forms give one replacement per byte, as the cases show.
TEST(FieldReader, TextsAreValidUtf8WithInvalidBytesReplaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string payload;
        std::vector<std::string> texts;  // every field, read as text
    };
    const std::vector<Case> cases = {
        {"valid text stays", "AAPL\0"s "\xE6\xA0\xAA\xE5\xBC\x8F\0"s, {"AAPL", "\xE6\xA0\xAA\xE5\xBC\x8F"}},
        {"a stray byte", "AB\xFF" "C\0"s, {"AB" + fffd + "C"}},
        {"Latin-1", "Soci\xE9t\xE9\0"s, {"Soci" + fffd + "t" + fffd}},
        {"a sequence cut by the field's end", "\xE2\x82\0"s "x\0"s, {fffd, "x"}},
        {"overlong form", "\xC0\xAF\0"s, {fffd + fffd}},
        {"surrogate", "\xED\xA0\x80\0"s, {fffd + fffd + fffd}},
        {"above U+10FFFF", "\xF4\x90\x80\x80\0"s, {fffd + fffd + fffd + fffd}},
        {"lone continuation bytes", "\x80\xBF\0"s "ok\0"s, {fffd + fffd, "ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FieldReader r(c.payload);
        for (const auto& expected : c.texts) EXPECT_EQ(r.text(), expected);
        EXPECT_TRUE(r.ok());
        EXPECT_TRUE(r.at_end());
    }
}

TEST(FieldReader, RepairedPayloadKeepsItsFieldsAndOutlivesAMove) {
    // The views a decoder keeps, and a reader moved after construction, read
    // the repaired bytes; numbers after a repaired text still parse.
    std::string p = "DU1\xFF,DU2\0"s "12\0"s "\xC3\0"s "2.5\0"s;
    FieldReader first(p);
    FieldReader r = std::move(first);
    // `view()` consumes the first field without conversion and points into the reader's repaired
    // bytes. It must still read correctly at the end, after the move and the later reads.
    const std::string_view accounts = r.view();
    EXPECT_EQ(r.int32(), 12);
    EXPECT_EQ(r.text(), "\xEF\xBF\xBD");
    EXPECT_EQ(r.number(), 2.5);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(accounts, "DU1\xEF\xBF\xBD,DU2");

    // The bad integer's failure text quotes the field after repair, so the message itself is valid
    // UTF-8.
    std::string bad_number = "1\xFF\0"s;
    FieldReader n(bad_number);
    EXPECT_EQ(n.int32(), 0);
    EXPECT_FALSE(n.ok());
    EXPECT_EQ(n.failure(), "bad 32-bit integer \"1\xEF\xBF\xBD\"") << "the failure text is valid too";
}

// Whole numbers drop their fraction, an empty optional writes an empty field and `true` writes
// "1". The int32 minimum round-trips as plain text.
TEST(FieldWriter, ShortestNumbers) {
    FieldWriter w;
    w.number(100.0).number(150.25).number(0.1).optional_number(std::nullopt).integer(-2147483648LL).boolean(true);
    EXPECT_EQ(w.payload(), "100\0"s "150.25\0"s "0.1\0"s "\0"s "-2147483648\0"s "1\0"s);
}

// Surrogate pairs combine into one code point. Lone surrogates and an escaped NUL become U+FFFD,
// and incomplete or non-hex escapes are kept verbatim.
TEST(UnicodeEscapes, DecodeToUtf8) {
    struct Case {
        std::string in, want;
    };
    std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"Ordre refus\\u00e9", "Ordre refus\xC3\xA9"},
        {"\\u682A\\u5F0F", "\xE6\xA0\xAA\xE5\xBC\x8F"},           // 株式
        {"\\uD83D\\uDE00!", "\xF0\x9F\x98\x80!"},                  // a surrogate pair: one emoji
        {"\\uD83Dx", "\xEF\xBF\xBDx"},                               // lone high surrogate
        {"\\uDE00", "\xEF\xBF\xBD"},                                  // lone low surrogate
        {"a\\u0000b", "a\xEF\xBF\xBD" "b"},                           // never a NUL
        {"\\u00E9\\u00e9", "\xC3\xA9\xC3\xA9"},                    // either case of hex digits
        {"C:\\path\\u12", "C:\\path\\u12"},                        // incomplete: kept
        {"\\u12G4 \\x41 \\\\", "\\u12G4 \\x41 \\\\"},      // not an escape: kept
        {"end\\", "end\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_unicode_escapes(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace velquor::tws
