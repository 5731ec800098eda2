// Loads the credentials from the desktop Secret Service and prints the outcome
// (never a secret), so tests can run it in an environment of their choosing.

#include <cstdio>

#include "velquor/settings/credentials.hpp"

int main() {
    velquor::SecretServiceStore store;
    auto loaded = velquor::load_credentials(store);
    if (loaded) std::puts("loaded");
    else std::puts(loaded.error().display().c_str());
    return 0;
}
