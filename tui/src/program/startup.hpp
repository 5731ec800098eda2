#pragma once

#include <optional>
#include <string>

#include "velquor/settings/config.hpp"
#include "velquor/settings/credentials.hpp"

namespace velquor {

// Moves a user name and password still written in the file into the
// credential store and rewrites the file without them; both leave `config`
// in every case, and failures are silent.
void migrate_credentials(Config& config, const std::optional<std::string>& path, CredentialStore& store);

// The program: command line, settings, credential move, debug log, crash
// handler, then the main loop. Returns the exit status.
int run_main(int argc, char** argv);

}  // namespace velquor
