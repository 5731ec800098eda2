/*
 * Keeps two buffers: draw paints into current_, flush turns their difference into bytes in out_,
 * and the swap leaves previous_ holding the frame last sent.
 */
#include "ui/terminal.hpp"

#include "ui/diff_writer.hpp"

namespace velquor::ui {

Terminal::Terminal(ByteSink& sink, Size size)
    : sink_(sink), previous_(Rect(0, 0, size.width, size.height)), current_(previous_.area()) {}

IoResult Terminal::resize(Size size) {
    const Rect area(0, 0, size.width, size.height);
    previous_.resize(area);
    current_.resize(area);
    return clear();
}

IoResult Terminal::clear() {
    previous_.reset();
    return sink_.write("\x1b[0m\x1b[2J");
}

IoResult Terminal::flush() {
    out_.clear();
    append_diff(previous_, current_, out_);
    std::swap(previous_, current_);
    // Nothing changed: no write, and success.
    if (out_.empty()) return {};
    auto written = sink_.write(out_);
    if (!written) {
        // The console shows an unknown mix now: repaint every cell next time.
        for (std::uint16_t y = previous_.area().y; y < previous_.area().bottom(); ++y)
            for (std::uint16_t x = previous_.area().x; x < previous_.area().right(); ++x)
                previous_.at(x, y).symbol = 0;
    }
    return written;
}

}  // namespace velquor::ui
