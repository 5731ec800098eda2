// Loads the credentials from the desktop Secret Service and prints the outcome
// (never a secret), so tests can run it in an environment of their choosing.
//   credential_probe [answer-ms]   the store's answer time-out (default: the program's)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velquor/settings/credentials.hpp"

int main(int argc, char** argv) {
    velquor::SecretServiceTimings timings;
    if (argc > 1) timings.answer = std::chrono::milliseconds(std::stol(argv[1]));
    velquor::SecretServiceStore store(std::string(velquor::credential_service), timings);
    auto loaded = velquor::load_credentials(store);
    if (loaded) std::puts("loaded");
    else std::puts(loaded.error().display().c_str());
    // A call the store never answered may still be waiting on its thread.
    std::fflush(stdout);
    std::_Exit(0);
}
