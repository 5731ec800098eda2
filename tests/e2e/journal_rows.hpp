#pragma once
// What the program's order journal holds, read from outside while it runs.

#include <filesystem>
#include <string>
#include <vector>

namespace velquor::e2e {

// "instrument|status|account" of every journal row, oldest first (NULL for a
// missing value); none while the file cannot be opened or read.
std::vector<std::string> journal_rows(const std::filesystem::path& path);

bool has_row(const std::vector<std::string>& rows, const std::string& row);

}  // namespace velquor::e2e
