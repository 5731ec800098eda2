#pragma once
// The terminal's keypad transmit mode (application cursor and keypad keys),
// which libtermkey turns on when it starts and off when it stops. Read from
// terminfo as libtermkey reads it, so that the signal handlers, which cannot
// call libtermkey, turn it off and on again with the same strings.

#include <string>

namespace velquor::console {

struct KeypadMode {
    std::string on;   // keypad_xmit
    std::string off;  // keypad_local
};

// For the terminal named `term` ($TERM); empty strings when terminfo has no
// entry or no such capability, in which case libtermkey sends none either.
KeypadMode keypad_mode_for(const char* term);

}  // namespace velquor::console
