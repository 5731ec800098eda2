/*
 * Looks up the terminfo entry for $TERM through unibilium and copies out its keypad on and off
 * strings, which are empty when anything is missing.
 */
#include "console/keypad_mode.hpp"

#include <memory>

// A C header without C++ linkage of its own.
extern "C" {
#include <unibilium.h>
}

namespace velquor::console {
namespace {

struct FreeTerminfo {
    void operator()(unibi_term* t) const { unibi_destroy(t); }
};

}  // namespace

KeypadMode keypad_mode_for(const char* term) {
    if (term == nullptr || *term == '\0') return {};
    // The entry is freed on every return, so both strings are copied out before it goes.
    const std::unique_ptr<unibi_term, FreeTerminfo> info(unibi_from_term(term));
    if (!info) return {};
    const auto text = [&](unibi_string which) {
        const char* s = unibi_get_str(info.get(), which);
        return std::string(s != nullptr ? s : "");
    };
    return {text(unibi_keypad_xmit), text(unibi_keypad_local)};
}

}  // namespace velquor::console
