#pragma once

#include "platform/platform.h"

#include <string>
#include <string_view>

namespace tessam {

// What a script that was updated had in it.
struct ScriptOutcome {
    int changes = 0;
    int skips = 0;
};

// What a run works through: the operations on its files, and the account
// that a preview keeps of what the run would do (a real run keeps none, and
// leaves the three hooks null). The hooks get `files.context`.
struct RunOperations {
    platform::FileOperations files = platform::diskOperations;
    // As a script is begun: how many times the run will already have scaled
    // what it reads there.
    int (*beginScript)(void* context, const std::string& path) = nullptr;
    // A script whose copy took its place.
    void (*scriptUpdated)(void* context, const std::string& path,
                          const ScriptOutcome& outcome) = nullptr;
    // A script, or a folder, that was reported as failed.
    void (*failureReported)(void* context) = nullptr;
};

inline void print(const RunOperations& run, std::string_view text) {
    run.files.print(run.files.context, text);
}

// The line that says why a script or a folder was not dealt with.
void reportFailure(const RunOperations& run, std::string_view what, const std::string& path,
                   const std::string& reason);

} // namespace tessam
