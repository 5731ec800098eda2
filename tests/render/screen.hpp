#pragma once
// Renders an App into a buffer of a fixed size and looks at its cells.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "fakes/fake_broker.hpp"
#include "render/draw_ui.hpp"
#include "ui/buffer.hpp"
#include "ui/text.hpp"

namespace velquor::render::testing {

inline Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper) {
    Account a;
    a.id = std::move(id);
    a.account_code = std::move(code);
    a.paper_money = paper;
    return a;
}

inline ui::Buffer draw(App& app, std::uint16_t width, std::uint16_t height) {
    ui::Buffer buf(ui::Rect(0, 0, width, height));
    ui::Frame frame(buf);
    draw_ui(frame, app);
    return buf;
}

inline void expect_lines(const ui::Buffer& buf, const std::vector<std::string>& rows) {
    EXPECT_EQ(buf.lines(), rows);
}

// The characters of `r` as rows of text (a wide character once).
inline std::vector<std::string> region(const ui::Buffer& buf, ui::Rect r) {
    std::vector<std::string> rows;
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        std::string row;
        for (std::uint16_t x = r.x; x < r.right(); ++x) buf.at(x, y).append_text(row);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Column of the first cell of `text` in row y; fails the test when missing.
inline std::uint16_t column_of(const ui::Buffer& buf, std::uint16_t y, std::string_view text) {
    std::string row;
    std::vector<std::uint16_t> column_at;  // byte of `row` -> its cell's column
    for (std::uint16_t x = 0; x < buf.area().width; ++x) {
        buf.at(x, y).append_text(row);
        column_at.resize(row.size(), x);
    }
    const auto at = row.find(text);
    EXPECT_NE(at, std::string::npos) << "'" << text << "' not in row " << y << ": " << row;
    return at == std::string::npos ? 0 : column_at[at];
}

struct Look {
    ui::Color fg = ui::Color::Reset;
    ui::Color bg = ui::Color::Reset;
    bool bold = false;
    friend bool operator==(const Look&, const Look&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Look& l) {
    return os << "{fg " << int(l.fg) << ", bg " << int(l.bg) << ", bold " << l.bold << "}";
}

// Every cell of `text` (found in row y) looks like `look`.
inline void expect_look(const ui::Buffer& buf, std::uint16_t y, std::string_view text, Look look) {
    const std::uint16_t x0 = column_of(buf, y, text);
    const std::size_t n = ui::text_width(text);
    for (std::size_t i = 0; i < n; ++i) {
        const ui::Cell& c = buf.at(static_cast<std::uint16_t>(x0 + i), y);
        EXPECT_EQ((Look{c.fg, c.bg, c.bold}), look) << "'" << text << "' cell " << i << " in row " << y;
    }
}

inline Look fg(ui::Color c, bool bold = false) { return {c, ui::Color::Reset, bold}; }
inline Look on(ui::Color f, ui::Color b, bool bold = false) { return {f, b, bold}; }

inline std::shared_ptr<fakes::FakeBroker> connected(App& app, std::string name = "dxtrade") {
    auto broker = std::make_shared<fakes::FakeBroker>(std::move(name));
    app.broker = broker;
    app.broker_name = broker->broker_name();
    return broker;
}

}  // namespace velquor::render::testing
