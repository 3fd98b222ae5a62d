#pragma once

#include <string>

namespace tessam {

// The suffix of the copy a script is rewritten into, beside the script.
inline constexpr const char* temporarySuffix = ".tessam.tempfile";

// Rewrites one script through a temporary copy beside it, which then takes
// the script's place in one step. A script that cannot be updated completely
// stays exactly as it was, and the failure is reported.
void updateFile(const std::string& path);

} // namespace tessam
