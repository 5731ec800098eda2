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

// The given columns of every journal row, oldest first, as the bytes stored
// ("NULL" for a missing value); none while the file cannot be read.
std::vector<std::vector<std::string>> journal_select(const std::filesystem::path& path, const std::string& columns);

}  // namespace velquor::e2e
