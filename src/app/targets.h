#pragma once

#include "rewrite/run.h"
#include "settings/argument_parser.h"

namespace tessam {

// Every target in turn, in command-line order, until the run is
// interrupted: a missing one is reported, a folder is searched, a script
// named directly is updated. Returns how many were missing: no failure of a
// script or a folder, yet a target the run could not deal with.
int updateTargets(const Run& run, const TargetList& targets);

} // namespace tessam
