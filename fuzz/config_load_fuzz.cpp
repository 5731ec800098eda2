// Loads arbitrary bytes as config.toml, the whole way: file read, UTF-8
// check, the nesting scan, the TOML parser, the record reader and the error
// block with its echoed line. Whatever the bytes, the load ends in a Config
// or a message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velquor/settings/config_file.hpp"

namespace {

// One in-memory file, rewritten for every input.
const std::string& config_path() {
    static const std::string path = [] {
        const int fd = ::memfd_create("config.toml", MFD_CLOEXEC);
        if (fd < 0) std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

int config_fd() { return std::stoi(config_path().substr(std::string("/proc/self/fd/").size())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = config_fd();
    if (::ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    auto config = velquor::load_config(config_path());
    if (config) return 0;
    const std::string& shown = config.error().display();
    if (shown.empty()) std::abort();
    return 0;
}
