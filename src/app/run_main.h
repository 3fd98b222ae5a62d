#pragma once

namespace tessam {

// The whole run: parse the command line, then print help or usage, or update
// every target. Returns the process exit status.
int runMain(int argumentCount, const char* const* argumentVector);

} // namespace tessam
