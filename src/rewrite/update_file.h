#pragma once

#include "platform/platform.h"
#include "rewrite/line_copier.h"

#include <string>

namespace tessam {

// The suffix of the copy a script is rewritten into, beside the script.
inline constexpr const char* temporarySuffix = ".tessam.tempfile";

// The reading side of copyLines for an open script. Once the run is
// interrupted it stops with "interrupted" at the next piece, the last (empty)
// one included, so the script in hand is left as it was unless its copy was
// already complete.
ReadBytes scriptReader(platform::FileHandle script);

// The line ends every copy is written with here.
LineEnds copyLineEnds();

// The line that says why a script was not updated.
void reportFailure(const std::string& path, const std::string& reason);

// Rewrites one script through a temporary copy beside it, which then takes
// the script's place in one step. A script that cannot be updated completely
// stays exactly as it was, and the failure is reported.
void updateFile(const std::string& path);

} // namespace tessam
