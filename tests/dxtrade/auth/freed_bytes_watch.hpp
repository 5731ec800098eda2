#pragma once
// What this program frees through operator delete, checked for a secret: a
// test arms the watch with the secret's bytes, runs the code on its own
// thread, and asks whether any buffer freed meanwhile still held them. Only
// the arming thread is watched, so stand-in servers on other threads (which
// keep what they receive) do not count. Memory that C libraries free with
// free() (libcurl, libsecret) is not seen.

#include <string_view>

namespace velquor::testing {

class FreedBytesWatch {
public:
    explicit FreedBytesWatch(std::string_view secret);
    ~FreedBytesWatch();
    FreedBytesWatch(const FreedBytesWatch&) = delete;
    FreedBytesWatch& operator=(const FreedBytesWatch&) = delete;

    // Freed buffers that held the secret since arming.
    int hits() const;
};

}  // namespace velquor::testing
