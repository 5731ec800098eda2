#pragma once
// A table: optional header row, rows of cells, column widths by constraints,
// and a highlighted selected row that the table state keeps in view.

#include "ui/block.hpp"
#include "ui/buffer.hpp"
#include "ui/layout.hpp"
#include "ui/text.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace velquor::ui {

struct TableCell {
    Line content;  // cut to its column; a cut ends in kEllipsis
    Style style;  // patched over the cell's whole column width

    TableCell() = default;
    TableCell(Line c, Style s = {}) : content(std::move(c)), style(s) {}
    TableCell(std::string text, Style s = {}) : content(std::move(text)), style(s) {}
    TableCell(const char* text, Style s = {}) : content(text), style(s) {}
};

struct Row {
    std::vector<TableCell> cells;
    Style row_style;  // patched over the row's whole width before its cells

    Row() = default;
    Row(std::vector<TableCell> c, Style s = {}) : cells(std::move(c)), row_style(s) {}
    Row& style(Style s) { row_style = s; return *this; }
};

// Selected row (none: nothing highlighted) and the first row shown.
class TableState {
public:
    std::optional<std::size_t> selected() const { return selected_; }
    std::size_t offset() const { return offset_; }
    // Selecting nothing also scrolls back to the top.
    void select(std::optional<std::size_t> index) {
        selected_ = index;
        if (!index) offset_ = 0;
    }
    void set_offset(std::size_t offset) { offset_ = offset; }

private:
    std::optional<std::size_t> selected_;
    std::size_t offset_ = 0;
};

class Table {
public:
    Table(std::vector<Row> rows, std::vector<Constraint> widths)
        : rows_(std::move(rows)), row_count_(rows_.size()), widths_(std::move(widths)) {}
    // `row_count` rows of which only those that end up on screen are built,
    // by `row_at`: a long table costs its visible rows, not its length.
    Table(std::size_t row_count, std::function<Row(std::size_t)> row_at, std::vector<Constraint> widths)
        : row_count_(row_count), row_at_(std::move(row_at)), widths_(std::move(widths)) {}

    Table& header(Row h) { header_ = std::move(h); return *this; }
    Table& block(Block b) { block_ = std::move(b); return *this; }
    // Patched over the whole selected row after its cells.
    Table& highlight_style(Style s) { highlight_style_ = s; return *this; }

    // Moves the state's offset so that the selected row (row 0 when none is
    // selected) is visible; never changes the selection.
    void render(Rect area, Buffer& buf, TableState& state) const;
    void render(Rect area, Buffer& buf) const;

private:
    void render_row(const Row& row, Rect row_area, const std::vector<Rect>& columns, Buffer& buf) const;

    std::vector<Row> rows_;
    std::size_t row_count_ = 0;
    std::function<Row(std::size_t)> row_at_;
    std::vector<Constraint> widths_;
    std::optional<Row> header_;
    std::optional<Block> block_;
    Style highlight_style_;
    static constexpr std::uint16_t column_spacing_ = 1;  // empty cells between columns
};

}  // namespace velquor::ui
