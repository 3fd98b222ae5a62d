#pragma once

#include "rewrite/line_copier.h"
#include "rewrite/run.h"

#include <string>

namespace tessam {

// The suffix of the copy a script is rewritten into, beside the script.
inline constexpr const char* temporarySuffix = ".tessam.tempfile";

// The line ends every copy is written with here.
LineEnds copyLineEnds();

// Whether a copy may stand beside a script already: unless the listing of
// its folder, just read, holds none.
enum class CopyBeside { mayStand, notListed };

// Rewrites one script through a temporary copy beside it, which then takes
// the script's place in one step. A script in which no line's text changes
// keeps its file (its bytes, line ends included), and a copy left beside it
// goes. A script that cannot
// be updated completely stays exactly as it was, and the failure is
// reported. Once the run is interrupted, a script not begun is not begun,
// and the one in hand is given up ("interrupted") unless its copy was
// already complete.
void updateFile(const Run& run, const std::string& path, CopyBeside beside = CopyBeside::mayStand);

} // namespace tessam
