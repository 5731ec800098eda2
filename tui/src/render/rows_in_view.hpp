#pragma once
// Which rows of a long table can be on screen this frame, so that only those
// are built. The table widget still does the scrolling itself; this only
// covers every window it can end up showing.

#include <algorithm>
#include <cstddef>

#include "ui/table.hpp"

namespace velquor::render {

class RowsInView {
public:
    // `height` is any upper bound of the visible rows (the table's area).
    RowsInView(std::size_t rows, std::size_t height, const ui::TableState& state) {
        if (rows == 0) return;
        // The widget keeps its clamped offset, or scrolls so that the
        // clamped selection is the first or the last visible row.
        const std::size_t offset = std::min(state.offset(), rows - 1);
        const std::size_t selected = std::min(state.selected().value_or(0), rows - 1);
        first_ = {offset, offset + height};
        second_ = {selected + 1 > height ? selected + 1 - height : 0, selected + height};
    }
    bool contains(std::size_t i) const { return first_.contains(i) || second_.contains(i); }

private:
    struct Range {
        std::size_t begin = 0, end = 0;
        bool contains(std::size_t i) const { return i >= begin && i < end; }
    };
    Range first_, second_;
};

}  // namespace velquor::render
