#pragma once

// The slips that stop a run before it reads or writes anything: an argument
// taken for a target that looks like an option but is none, and an option
// with nothing after it. Either would have the run scale what the user did
// not mean, and mending the slip and running again would scale it twice.

#include "app/hints.h"
#include "settings/argument_parser.h"

#include <string>
#include <vector>

namespace tessam {

// The refusals for `argumentVector` (entry 0, the program's name, is never
// looked at), which the parser read into `options`: a line each, ending in
// "\n", in command-line order, each slip once. An argument that names a file
// or folder that is there is meant as it stands, and is refused for nothing
// but being an option given last.
std::vector<std::string> chooseRefusals(int argumentCount, const char* const* argumentVector,
                                        const RunOptions& options, const HintContext& context);

} // namespace tessam
