#pragma once

#include "rewrite/run.h"
#include "search/named_places.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessam {

// Where a folder met in a walk leads: a link (or junction) may lead out of
// every folder named; `error` says why it cannot be told.
enum class Reach { inside, outside, unknown };
Reach reachOf(platform::HeldFolder& folder, const NamedPlaces& named, std::string& error);

// Walks `folder` and every folder below it, depth first, and updates every
// file whose path ends with `extension` (compared byte for byte, no dot
// needed). A folder that cannot be listed is reported and passed over, and
// so is a folder link (or junction) that leads outside every one of
// `named`: a link is part of what the mod brings, and must not take the
// run to scripts that no one named. A `folder` that was `located` among
// `named` as the run began and, as the walk reaches it, lies outside them
// has been swapped for a link meanwhile, and is not searched either.
void searchDirectory(const Run& run, const std::string& folder, std::string_view extension,
                     const NamedPlaces& named, bool located);

} // namespace tessam
