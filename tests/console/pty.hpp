#pragma once
// A pseudo-terminal pair for tests: the code under test gets the slave side,
// the test plays the user and the screen on the master side.

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace velquor::console::testing {

struct Pty {
    int master = -1;
    int slave = -1;

    explicit Pty(unsigned short cols = 80, unsigned short rows = 24) {
        winsize ws{};
        ws.ws_col = cols;
        ws.ws_row = rows;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty failed";
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void type(std::string_view bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // What the slave side wrote, read until `needle` shows up or `timeout` ends.
    std::string read_until(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (seen.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return seen;
    }
    // Everything written so far, waiting `quiet` for more.
    std::string drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return seen;
    }

    std::string seen;
};

// xterm's keypad transmit mode, on and off: the children under test run
// with TERM=xterm, and libtermkey turns it on when it starts.
inline constexpr char kXtermKeypadOn[] = "\x1b[?1h\x1b=";
inline constexpr char kXtermKeypadOff[] = "\x1b[?1l\x1b>";

// The keypad mode the terminal is left in by `output`: the last of the two
// strings written wins. Nothing written leaves it off.
inline bool keypad_left_on(std::string_view output) {
    const auto on = output.rfind(kXtermKeypadOn);
    const auto off = output.rfind(kXtermKeypadOff);
    return on != std::string_view::npos && (off == std::string_view::npos || off < on);
}

inline bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::string_view(reinterpret_cast<const char*>(a.c_cc), sizeof a.c_cc) ==
               std::string_view(reinterpret_cast<const char*>(b.c_cc), sizeof b.c_cc);
}

}  // namespace velquor::console::testing
