#pragma once

// The program's arguments as the run reads them.

#include <string>
#include <vector>

namespace tessam::platform {

// Entry 0 is the program's name. Where the shell expands wildcard patterns
// before the program starts, `argv` as it is. On Windows, where cmd.exe and
// PowerShell hand them over as typed and users write `ships\*.py` (quoted
// too, around a folder with blanks in its name: no file name holds a * or
// a ?), each argument that holds one is expanded into the names it matches,
// in the order of their upper-case spelling, and kept as typed where it
// matches none. The help forms "/?" and "-?" are read as typed.
std::vector<std::string> commandLineArguments(int argc, const char* const* argv);

} // namespace tessam::platform
