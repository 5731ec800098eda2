#pragma once

namespace velquor {

// The program: command line, settings, credential move, debug log, crash
// handler, then the main loop. Returns the exit status.
int run_main(int argc, char** argv);

}  // namespace velquor
