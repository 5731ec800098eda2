#pragma once
// Cutting a push frame into its messages by their length prefixes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velquor {

// UTF-16 code units of a UTF-8 text, counted per byte: a continuation byte
// adds nothing, a lead byte of four adds two (a surrogate pair), every other
// byte one. For well-formed text that is the length a Java string reports.
// Built in one pass; every question after that costs a bounded scan, so a
// frame full of lengths that do not agree cannot make the cutting quadratic.
class Utf16Units {
public:
    explicit Utf16Units(std::string_view text);

    // Units in the bytes before `at`.
    std::uint64_t before(std::size_t at) const;

    // Where `units` units starting at byte `from` end: after the character
    // that completes the count, with its continuation bytes. Nothing when
    // the text is shorter, or when the count ends inside a surrogate pair.
    std::optional<std::size_t> end(std::size_t from, std::uint64_t units) const;

private:
    static constexpr std::size_t kBlock = 64;  // bytes per checkpoint

    std::uint64_t scan(std::size_t from, std::size_t to) const;

    std::string_view text_;
    bool ascii_ = true;
    std::vector<std::uint64_t> checkpoints_;  // units before byte k * kBlock
};

// Whether text that ends in `c` may be followed by the next message's length
// where the lengths did not agree: a separator, the end of a JSON object,
// array or string, or white space. Digits glued to other text are no length.
bool may_end_a_message(char c);

struct CutMessage {
    std::string_view text;
    std::size_t next;  // where the message after it starts
};

// The messages of one frame, cut one at a time by their prefixes.
class MessageCutter {
public:
    explicit MessageCutter(std::string_view frame) : frame_(frame) {}

    // The message whose prefix starts at `at`: a decimal length of at most
    // nine digits, '|', then that many UTF-16 code units, followed by the
    // frame's end or by another prefix. A prefix never starts at the end of
    // a tracking id, nor inside a run of digits that the resync would take
    // for a whole length. Nothing when the frame at `at` does not agree with
    // such a prefix.
    std::optional<CutMessage> cut(std::size_t at);

    // Where cutting can start again after a prefix at `at` did not agree:
    // the first later position where cut() succeeds and whose run of digits
    // follows text that may end a message (may_end_a_message). The frame's
    // size when there is none.
    std::size_t resync(std::size_t at);

private:
    std::string_view frame_;
    std::optional<Utf16Units> units_;  // counted at the first prefix
};

}  // namespace velquor
