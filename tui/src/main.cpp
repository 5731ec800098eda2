#include <cstdio>

int main() {
    std::printf("velquor-tui %s\n", VELQUOR_VERSION_TEXT);
    return 0;
}
