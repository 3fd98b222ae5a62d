#pragma once

#include "search/search_directory.h"

namespace tessam {

// What a run does with the scripts it meets, and once its last target is done
// (not after the help or usage text).
struct RunActions {
    ScriptAction script = updateFile;
    void (*finished)() = nullptr;
};

// The whole run: parse the command line, then print help or usage, or hand
// every script of the targets to `actions`. Returns the process exit status.
int runMain(int argumentCount, const char* const* argumentVector,
            const RunActions& actions = {});

} // namespace tessam
