#pragma once

#include <string>
#include <string_view>

namespace tessam {

// Walks `folder` and every folder below it, depth first, and updates every
// file whose path ends with `extension` (compared byte for byte, no dot needed).
void searchDirectory(const std::string& folder, std::string_view extension);

} // namespace tessam
