/*
 * Draws a table: an optional block frame, the header on the first row, then as many rows as fit,
 * taken from rows_ or built by row_at_. Columns come from a horizontal Layout over the inner area
 * and cut every row. The stateful render also moves the offset so the selected row shows.
 */
#include "ui/table.hpp"

#include <algorithm>

namespace velquor::ui {

void Table::render_row(const Row& row, Rect row_area, const std::vector<Rect>& columns, Buffer& buf) const {
    buf.set_style(row_area, row.row_style);
    // Cells beyond the column count are not drawn; columns without a cell keep only the row style.
    for (std::size_t i = 0; i < row.cells.size() && i < columns.size(); ++i) {
        const Rect cell_area(columns[i].x, row_area.y, columns[i].width, 1);
        buf.set_style(cell_area, row.cells[i].style);
        buf.set_line_ellipsis(cell_area.x, cell_area.y, row.cells[i].content, cell_area.width);
    }
}

void Table::render(Rect area, Buffer& buf, TableState& state) const {
    Rect a = area.intersection(buf.area());
    if (block_) {
        block_->render(a, buf);
        a = block_->inner(a);
    }
    if (a.is_empty()) {
        if (row_count_ == 0) state.set_offset(0);
        return;
    }
    const auto columns = Layout::horizontal(widths_).spacing(column_spacing_).split(a);

    std::uint16_t y = a.y;
    if (header_) {
        render_row(*header_, Rect(a.x, y, a.width, 1), columns, buf);
        ++y;
    }
    const std::size_t visible = a.bottom() - y;

    if (row_count_ == 0) {
        state.set_offset(0);
        return;
    }
    std::size_t offset = std::min(state.offset(), row_count_ - 1);
    const std::size_t selected = std::min(state.selected().value_or(0), row_count_ - 1);
    if (visible > 0) {
        // Example: offset 0, 5 visible rows, row 7 selected: offset becomes 3, showing rows 3 to
        // 7.
        if (selected >= offset + visible) offset = selected + 1 - visible;
        if (selected < offset) offset = selected;
    }
    state.set_offset(offset);

    for (std::size_t i = offset; i < row_count_ && i < offset + visible; ++i, ++y) {
        const Rect row_area(a.x, y, a.width, 1);
        if (row_at_)
            render_row(row_at_(i), row_area, columns, buf);
        else
            render_row(rows_[i], row_area, columns, buf);
        // Compares the state's own selection, so a selection past the last row is clamped for
        // scrolling but highlights nothing.
        if (state.selected() == i) buf.set_style(row_area, highlight_style_);
    }
}

void Table::render(Rect area, Buffer& buf) const {
    TableState state;
    render(area, buf, state);
}

}  // namespace velquor::ui
