#pragma once
// The one owner of the console's picture: every turn the program paints a
// whole frame into a fresh buffer, and only the cells that differ from the
// previous frame are written to the sink.

#include "ui/buffer.hpp"
#include "ui/byte_sink.hpp"
#include "ui/rect.hpp"

#include <string>
#include <utility>

namespace velquor::ui {

class Frame {
public:
    explicit Frame(Buffer& buf) : buf_(buf) {}
    Rect area() const { return buf_.area(); }
    Buffer& buffer() { return buf_; }

    template <class Widget>
    void render_widget(const Widget& w, Rect area) {
        w.render(area, buf_);
    }
    template <class Widget, class State>
    void render_stateful_widget(const Widget& w, Rect area, State& state) {
        w.render(area, buf_, state);
    }

private:
    Buffer& buf_;
};

class Terminal {
public:
    // The sink must outlive the terminal.
    Terminal(ByteSink& sink, Size size);

    Size size() const { return {current_.area().width, current_.area().height}; }

    // New size: both frames are rebuilt and the screen is cleared, so the
    // next draw repaints everything.
    IoResult resize(Size size);
    // Clears the screen; the next draw writes every cell that is not blank.
    IoResult clear();

    template <class Paint>
    IoResult draw(Paint&& paint) {
        current_.reset();
        Frame frame(current_);
        std::forward<Paint>(paint)(frame);
        return flush();
    }

    // The frame the console shows now.
    const Buffer& last_frame() const { return previous_; }

private:
    IoResult flush();

    ByteSink& sink_;
    Buffer previous_;
    Buffer current_;
    std::string out_;
};

}  // namespace velquor::ui
