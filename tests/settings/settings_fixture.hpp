/*
 * Gives settings tests folders with a fixed name prefix and reads and writes files in binary mode,
 * so texts round-trip byte for byte; golden files come from the source tree's
 * tests/settings/golden folder.
 */
#pragma once
// Throw-away folders and files for the settings tests.

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velquor::test {

struct TempDir : velquor::testing::TempDir {
    TempDir() : velquor::testing::TempDir("velquor-settings") {}
};

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // An assertion in this void helper ends only the helper; the calling test goes on.
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string golden(const std::string& name) {
    return read_text(std::string(VELQUOR_SOURCE_DIR) + "/tests/settings/golden/" + name);
}

using velquor::testing::ScopedEnv;

}  // namespace velquor::test
