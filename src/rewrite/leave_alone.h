#pragma once

// The look at a script before any copy is made, and what becomes of a script
// the look finds no line to change in: it keeps its file.

#include "rewrite/line_copier.h"
#include "rewrite/run.h"
#include "rewrite/script_reader.h"
#include "rewrite/update_file.h"

#include <string>

namespace tessam {

// Reads `script` from where it stands through the rewriting a copy would
// do, writing nothing, up to the first line whose text the copy would
// change; prints the reports on `print` where it is given.
LookResult lookAtScript(ScriptReader& script, int earlierPasses, const PrintText* print);

// A script in which no line's text changes keeps its file: its name, its
// links, its time, its line ends. What the look found is printed by a
// second reading, the look having printed nothing, in case it led to a copy
// after all.
void leaveAlone(const Run& run, const std::string& path, CopyBeside beside, ScriptReader& reader,
                const LookResult& look, int earlierPasses);

} // namespace tessam
