#pragma once
// Lines of styled text, one per row from the top of the area, each cut at
// the area's edge (no wrapping); a left-aligned line that is cut ends in
// kEllipsis, so no figure is ever cut without a sign.

#include "ui/buffer.hpp"
#include "ui/text.hpp"

#include <vector>

namespace velquor::ui {

class Paragraph {
public:
    Paragraph(Line line) { lines_.push_back(std::move(line)); }
    Paragraph(std::vector<Line> lines) : lines_(std::move(lines)) {}

    // Right: a line ends at the right edge; one wider than the area loses
    // its start, so its end stays in view.
    Paragraph& alignment(Alignment a) { alignment_ = a; return *this; }
    // Patched over the whole area before the text.
    Paragraph& style(Style s) { style_ = s; return *this; }

    void render(Rect area, Buffer& buf) const;

private:
    std::vector<Line> lines_;
    Alignment alignment_ = Alignment::Left;
    Style style_;
};

}  // namespace velquor::ui
