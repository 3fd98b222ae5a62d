#pragma once

// What a command line probably meant, where it reads as something else but
// is no slip that stops the run (refusals.h): the parser's rules stand, and
// the hints only say so after the run.

#include "settings/argument_parser.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessam {

struct HintContext {
    // The command line was split by the Windows rules for quotes.
    bool windowsQuoting = false;
    // Whether a file or folder of that name exists: such an argument is a
    // target meant as it stands, whatever it looks like.
    std::function<bool(const std::string&)> exists;

    // The context's own answer, and none where it was given no way to look.
    bool names(std::string_view name) const { return exists && exists(std::string(name)); }
};

// The hints for `argumentVector` (entry 0, the program's name, is never
// looked at), which the parser read into `options`: a line each, ending in
// "\n". First how Windows read the quotes, then each option dropped for a
// multiplier of 1, in command-line order, then what the command line lacks.
// None after the help text.
std::vector<std::string> chooseHints(int argumentCount, const char* const* argumentVector,
                                     const RunOptions& options, const HintContext& context);

} // namespace tessam
