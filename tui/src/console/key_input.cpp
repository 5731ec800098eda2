#include "console/key_input.hpp"

#include <cerrno>
#include <poll.h>

namespace velquor::console {

ConsoleResult<KeyInput> KeyInput::open(int fd) {
    // NOTERMIOS: raw mode is ours; UTF8: our frames are UTF-8 whatever the
    // locale says; CTRLC: Ctrl+C is a key.
    TermKey* tk = termkey_new(fd, TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CTRLC |
                                      TERMKEY_FLAG_CONVERTKP);
    if (tk == nullptr) return velquor::unexpected(errno_error("termkey", errno ? errno : EINVAL));
    termkey_set_canonflags(tk, termkey_get_canonflags(tk) | TERMKEY_CANON_DELBS);
    return KeyInput(fd, tk);
}

void KeyInput::stop() {
    if (tk_ && termkey_is_started(tk_.get())) termkey_stop(tk_.get());
}

ConsoleResult<std::optional<KeyEvent>> KeyInput::poll_key(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    // The console is asked at least once per call: with a zero wait the
    // deadline has passed before the first look, and a key would never be read.
    bool polled = false;
    for (;;) {
        TermKeyKey key{};
        TermKeyResult r = termkey_getkey(tk_.get(), &key);
        const auto now = Clock::now();
        if (r == TERMKEY_RES_AGAIN) {
            if (!partial_since_) partial_since_ = now;
            const auto force_at = *partial_since_ + std::chrono::milliseconds(termkey_get_waittime(tk_.get()));
            if (now >= force_at) r = termkey_getkey_force(tk_.get(), &key);
        }
        if (r != TERMKEY_RES_AGAIN) partial_since_.reset();

        if (r == TERMKEY_RES_KEY) {
            if (auto event = key_event_from_termkey(key)) return std::optional<KeyEvent>(*event);
            continue;  // a key we do not use: look for the next one
        }
        if (r == TERMKEY_RES_EOF) return velquor::unexpected(ConsoleError{"console input closed"});
        if (r == TERMKEY_RES_ERROR) return velquor::unexpected(errno_error("read", errno));
        if (now >= deadline && polled) return std::optional<KeyEvent>();

        auto until = deadline;
        if (r == TERMKEY_RES_AGAIN)
            until = std::min(until, *partial_since_ + std::chrono::milliseconds(termkey_get_waittime(tk_.get())));
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(wait, 0)));
        polled = true;
        if (n < 0) {
            if (errno == EINTR) return std::optional<KeyEvent>();  // e.g. a resize: let the caller redraw
            return velquor::unexpected(errno_error("poll", errno));
        }
        if (n > 0) {
            if (p.revents & POLLNVAL) return velquor::unexpected(errno_error("poll", EBADF));
            if (termkey_advisereadable(tk_.get()) == TERMKEY_RES_ERROR)
                return velquor::unexpected(errno_error("read", errno));
        }
    }
}

}  // namespace velquor::console
