#pragma once

#include "rewrite/run.h"

#include <string>
#include <string_view>

namespace tessam {

// Walks `folder` and every folder below it, depth first, and updates every
// file whose path ends with `extension` (compared byte for byte, no dot
// needed). A folder that cannot be listed is reported and passed over.
void searchDirectory(const Run& run, const std::string& folder, std::string_view extension);

} // namespace tessam
