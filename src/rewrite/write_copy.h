#pragma once

// A script written into its copy, and the copy made once more where another
// program took the room it was given.

#include "platform/file_system.h"
#include "rewrite/line_copier.h"
#include "rewrite/run.h"
#include "rewrite/script_reader.h"
#include "rewrite/uncommitted_copy.h"

#include <cstdint>
#include <string>

namespace tessam {

// What a script's copy is made from, besides the script itself.
struct CopyMaking {
    std::uint64_t bytes = 0;
    int earlierPasses = 0;
};

// Writes the script into its copy; `created` is why the copy could not be
// made, where it was not. A copy that runs out of room is removed and made
// once more while room can be made for it (roomMadeAgain), each report told
// once. False, with the reason in `result`, where no copy was completed.
bool writeCopy(const Run& run, const std::string& path, UncommittedCopy& copy, ScriptReader& reader,
               const CopyMaking& making, std::string created, CopyResult& result,
               platform::ContentSum& read);

} // namespace tessam
