/*
 * Walks a TOML text once, without recursion, as a small state machine: run dispatches on next_ to
 * a handler that consumes some text and picks the next state, while stack_ holds one frame per
 * open array or inline table. Depth is counted per key part, per table header level and per array
 * item, and the first offset past max_depth lands in too_deep_at. When a key whose last part is
 * username or password gets a value, open_secret marks where the value starts and close_secret
 * ends the span at the line end or at the separator of the same nesting level.
 */
#include "toml_scan.hpp"

#include <algorithm>

namespace velquor {
namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_secret_key(std::string_view name) { return name == "password" || name == "username"; }

// Iterative on purpose: the input this guards against would run a recursive
// scanner out of stack just the same.
class Scanner {
public:
    Scanner(std::string_view text, std::size_t max_depth) : t_(text), max_depth_(max_depth) {}

    // Each handler either consumes text or changes next_, so the loop stops once i_ reaches the
    // end; a secret span still open then, as in an unclosed array, runs to the end of the text.
    TomlScan run() {
        while (!at_end()) {
            switch (next_) {
                case Next::Statement: statement(); break;
                case Next::Value: value(); break;
                case Next::ArrayItem: array_item(); break;
                case Next::InlineKey: inline_key(); break;
                case Next::AfterValue: after_value(); break;
            }
        }
        close_secret(t_.size());
        return std::move(out_);
    }

private:
    enum class Next { Statement, Value, ArrayItem, InlineKey, AfterValue };

    // One open array or inline table; its items sit one level below depth, and its keys as many
    // levels below as they have parts.
    struct Frame {
        bool inline_table;
        std::size_t depth;  // of the array or inline table itself
    };

    bool at_end() const { return i_ >= t_.size(); }
    char c() const { return t_[i_]; }
    // Clamped, so that advance(2) over an escape or advance(3) over quotes near the end never
    // moves past the size.
    void advance(std::size_t n = 1) { i_ = std::min(i_ + n, t_.size()); }
    bool looking_at(std::string_view s) const { return t_.substr(i_, s.size()) == s; }

    // Keeps only the first offending offset; later spots that are deeper still leave it unchanged.
    void note_depth(std::size_t depth, std::size_t at) {
        if (depth > max_depth_ && !out_.too_deep_at) out_.too_deep_at = at;
    }

    void skip_blanks() {
        while (!at_end() && (c() == ' ' || c() == '\t')) advance();
    }
    void skip_to_line_end() {
        while (!at_end() && c() != '\n') advance();
    }
    // Blanks, comments and line breaks.
    void skip_space() {
        for (;;) {
            skip_blanks();
            if (at_end()) return;
            if (c() == '#') {
                skip_to_line_end();
            } else if (c() == '\n' || c() == '\r') {
                // A \r counts as a line break here, so CRLF text reads like LF text.
                advance();
            } else {
                return;
            }
        }
    }

    // At a quote: past the whole string. A one-line string ends at the line
    // break at the latest; a multi-line one at its closing quotes or the end.
    void skip_string() {
        const char q = c();
        const std::string_view triple = q == '"' ? "\"\"\"" : "'''";
        if (looking_at(triple)) {
            advance(3);
            while (!at_end()) {
                // An escape skips the next byte too, so an escaped quote never starts the closing
                // run.
                if (q == '"' && c() == '\\') {
                    advance(2);
                } else if (looking_at(triple)) {
                    // Up to two quotes of the content may stand right before the closing three.
                    std::size_t run = 0;
                    // Eats the whole closing run, at most five quotes: for content x"" the text
                    // x""""" ends after all five.
                    while (!at_end() && c() == q && run < 5) {
                        advance();
                        ++run;
                    }
                    return;
                } else {
                    advance();
                }
            }
            return;
        }
        advance();
        while (!at_end() && c() != '\n') {
            // A backslash right before a line break is not skipped, so an unclosed one-line string
            // still stops at that break.
            if (q == '"' && c() == '\\' && i_ + 1 < t_.size() && t_[i_ + 1] != '\n') {
                advance(2);
                continue;
            }
            advance();
            // The byte just passed is the opening quote character again, so the string is closed.
            if (t_[i_ - 1] == q) return;
        }
    }

    // Anything that is not a string, an array or an inline table: up to the
    // next separator, comment or line end.
    void skip_scalar() {
        while (!at_end()) {
            const char ch = c();
            // Stops at what the caller must see: separators and closers for after_value, '#' and
            // line breaks for the line handling.
            if (ch == ',' || ch == ']' || ch == '}' || ch == '#' || ch == '\n' || ch == '\r') return;
            advance();
        }
    }

    // A dotted key; each part is one level below `base`. Returns the number
    // of parts (0: no key here) and whether the last part names a secret.
    std::size_t read_key(std::size_t base, bool& secret) {
        std::size_t parts = 0;
        std::string_view last;
        for (;;) {
            skip_blanks();
            if (at_end()) break;
            const std::size_t start = i_;
            if (c() == '"' || c() == '\'') {
                skip_string();
                const std::size_t len = i_ - start;
                // Strips the quotes only from a part closed by its own quote; an unclosed one
                // leaves last empty, which never matches a secret name.
                last = len >= 2 && t_[i_ - 1] == t_[start] ? t_.substr(start + 1, len - 2) : std::string_view();
            } else {
                while (!at_end() && is_bare_key_char(c())) advance();
                // No key characters here: the parts read so far stand, so a trailing dot ends the
                // key.
                if (i_ == start) break;
                last = t_.substr(start, i_ - start);
            }
            ++parts;
            // Under table [a], key b.c notes depths 2 and 3 at the start of each part.
            note_depth(base + parts, start);
            skip_blanks();
            if (at_end() || c() != '.') break;
            advance();
        }
        // Only the last part decides: db.password is secret, password.db is not.
        secret = parts > 0 && is_secret_key(last);
        return parts;
    }

    void open_secret() {
        if (secret_from_) return;  // an outer secret value already covers this one
        secret_from_ = i_;
        // Remembered so that only a separator at this same nesting level ends the span; commas
        // inside an array value do not.
        secret_level_ = stack_.size();
    }
    void close_secret(std::size_t end) {
        if (!secret_from_) return;
        while (end > *secret_from_ && (t_[end - 1] == ' ' || t_[end - 1] == '\t' || t_[end - 1] == '\r')) --end;
        out_.secret_values.push_back({*secret_from_, std::max(end, *secret_from_)});
        secret_from_.reset();
    }

    void statement() {
        skip_space();
        if (at_end()) return;
        if (c() == '[') {
            const std::size_t at = i_;
            advance();
            const bool array_of_tables = !at_end() && c() == '[';
            if (array_of_tables) advance();
            bool secret = false;
            // A header counts its depth from the top, not from the previous table: [a.b] makes it
            // 2.
            table_depth_ = read_key(0, secret);
            if (array_of_tables) {
                ++table_depth_;  // the array and its newest table
                note_depth(table_depth_, at);
            }
            // Whatever follows the header on its line is skipped unchecked.
            skip_to_line_end();
            return;
        }
        bool secret = false;
        const std::size_t parts = read_key(table_depth_, secret);
        skip_blanks();
        if (parts == 0 || at_end() || c() != '=') {
            skip_to_line_end();  // not a key/value line: the parser will say so
            return;
        }
        advance();
        skip_blanks();
        // The span starts after the blanks that follow '=', so it holds the value and not the key.
        if (secret) open_secret();
        // Under [a], the line x.y = ... gives the value depth 3.
        value_depth_ = table_depth_ + parts;
        next_ = Next::Value;
    }

    void value() {
        // Only inside an array does the scan look for the value across comments and line breaks;
        // at top level and in an inline table a missing value leaves a line break, which
        // skip_scalar stops at at once.
        if (!stack_.empty() && !stack_.back().inline_table) skip_space();
        else skip_blanks();
        if (at_end()) return;
        const char ch = c();
        if (ch == '"' || ch == '\'') {
            skip_string();
            next_ = Next::AfterValue;
        } else if (ch == '[') {
            advance();
            // The frame takes the depth of the value itself.
            stack_.push_back({false, value_depth_});
            next_ = Next::ArrayItem;
        } else if (ch == '{') {
            advance();
            stack_.push_back({true, value_depth_});
            next_ = Next::InlineKey;
        } else {
            skip_scalar();
            next_ = Next::AfterValue;
        }
    }

    void array_item() {
        skip_space();
        if (at_end()) return;
        // A ']' right after '[' or after a trailing comma closes the array.
        if (c() == ']') {
            advance();
            stack_.pop_back();
            next_ = Next::AfterValue;
            return;
        }
        // At top level, x = [[1]] gives x depth 1, the inner array depth 2 and the 1 depth 3.
        value_depth_ = stack_.back().depth + 1;
        note_depth(value_depth_, i_);
        next_ = Next::Value;
    }

    void inline_key() {
        skip_space();
        if (at_end()) return;
        if (c() == '}') {
            advance();
            stack_.pop_back();
            next_ = Next::AfterValue;
            return;
        }
        bool secret = false;
        const std::size_t parts = read_key(stack_.back().depth, secret);
        if (parts == 0) {
            // Stepping over it keeps the loop moving when no key can be read.
            advance();  // a stray character
            return;
        }
        skip_blanks();
        // No '=' after the key: nothing more is consumed, and the next call reads on from here as
        // a new key.
        if (at_end() || c() != '=') return;
        advance();
        skip_blanks();
        if (secret) open_secret();
        value_depth_ = stack_.back().depth + parts;
        next_ = Next::Value;
    }

    void after_value() {
        if (stack_.empty()) {
            skip_to_line_end();  // a comment, or junk the parser will refuse
            close_secret(i_);
            next_ = Next::Statement;
            return;
        }
        // A copy, because the closing branch pops the frame.
        const Frame frame = stack_.back();
        skip_space();
        if (at_end()) return;
        const char ch = c();
        const char closing = frame.inline_table ? '}' : ']';
        if (ch == ',' || ch == closing) {
            // In {password = "x", y = 1} the secret stood at stack size 1, so the comma at that
            // level ends it; commas inside a nested array value sit one level deeper and leave it
            // open.
            if (secret_level_ == stack_.size()) close_secret(i_);
            advance();
            if (ch == ',') {
                next_ = frame.inline_table ? Next::InlineKey : Next::ArrayItem;
            } else {
                stack_.pop_back();
            }
            return;
        }
        const std::size_t before = i_;
        skip_scalar();
        // Junk that skip_scalar cannot pass, such as a '}' inside an array, is stepped over one
        // byte at a time so the loop always moves on.
        if (i_ == before) advance();
    }

    std::string_view t_;
    std::size_t max_depth_;
    std::size_t i_ = 0;
    Next next_ = Next::Statement;
    std::vector<Frame> stack_;
    // Depth of the last table header; 0 before any header.
    std::size_t table_depth_ = 0;
    std::size_t value_depth_ = 0;
    // Start of the open secret span; empty while none is open.
    std::optional<std::size_t> secret_from_;
    std::size_t secret_level_ = 0;
    TomlScan out_;
};

}  // namespace

// A fresh Scanner for each call, so no state carries over between texts.
TomlScan scan_toml(std::string_view text, std::size_t max_depth) { return Scanner(text, max_depth).run(); }

}  // namespace velquor
