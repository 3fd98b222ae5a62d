#pragma once

#include "rewrite/update_file.h"

#include <string>
#include <string_view>

namespace tessam {

// What is done with each script that a run meets.
using ScriptAction = void (*)(const std::string& path);

// Walks `folder` and every folder below it, depth first, and hands every file
// whose path ends with `extension` (compared byte for byte, no dot needed) to
// `action`.
void searchDirectory(const std::string& folder, std::string_view extension,
                     ScriptAction action = updateFile);

} // namespace tessam
