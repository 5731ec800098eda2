#pragma once
// The console commands this program sends besides a frame's own cells.

namespace velquor::console::escape {

inline constexpr char kEnterAlternateScreen[] = "\x1b[?1049h";
inline constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";
inline constexpr char kHideCursor[] = "\x1b[?25l";
inline constexpr char kShowCursor[] = "\x1b[?25h";
inline constexpr char kResetPen[] = "\x1b[0m";

// The alternate screen with a hidden cursor, in one write.
inline constexpr char kTakeScreen[] = "\x1b[?1049h\x1b[?25l";

// Everything a crash or a quit must undo, in one write.
inline constexpr char kRestoreScreen[] = "\x1b[0m\x1b[?1049l\x1b[?25h";

}  // namespace velquor::console::escape
