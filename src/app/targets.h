#pragma once

#include "rewrite/run.h"
#include "settings/argument_parser.h"

namespace tessam {

// Every target in turn, in command-line order, until the run is
// interrupted: a missing one is reported, a folder is searched, a script
// named directly is updated.
void updateTargets(const Run& run, const TargetList& targets);

} // namespace tessam
