#pragma once

#include <string>
#include <vector>

namespace tessam {

enum class RunKind {
    // Updates the scripts.
    Update,
    // Prints what an update would print, writing nothing.
    Preview,
};

// The whole run: parse the command line (`arguments`, entry 0 the program's
// name), then print help or usage, or update (or preview) every script of
// the targets. Returns the process exit status.
int runMain(const std::vector<std::string>& arguments, RunKind kind = RunKind::Update);

} // namespace tessam
