#include <cstdio>
#include <cstdlib>

#include "program/startup.hpp"

int main(int argc, char** argv) {
    const int status = velquor::run_main(argc, argv);
    // Detached threads (journal, back-ends) may still run: leave without
    // static destructors racing them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
