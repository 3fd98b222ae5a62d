#pragma once

namespace tessam {

enum class RunKind {
    // Updates the scripts.
    Update,
    // Prints what an update would print, writing nothing.
    Preview,
};

// The whole run: parse the command line, then print help or usage, or update
// (or preview) every script of the targets. Returns the process exit status.
int runMain(int argumentCount, const char* const* argumentVector, RunKind kind = RunKind::Update);

} // namespace tessam
