/*
 * Makes a new, uniquely named directory under the system temp path when constructed and deletes it
 * with all its contents when destroyed; copying is deleted so only one object removes it.
 */
#pragma once
// A private folder for one test (or benchmark), removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velquor::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "velquor") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        // mkdtemp rewrites the trailing XXXXXX inside the buffer, so the template must be a
        // mutable string.
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace velquor::testing
