#pragma once

// Where the folders named on the command line lie as a run or an undo
// begins: a link met in a walk is entered only where it leads into one of
// them.

#include "platform/file_system.h"
#include "settings/argument_parser.h"

#include <set>
#include <string>
#include <vector>

namespace tessam {

// The real places (FileSystem::realPath) of the folders named on the
// command line.
using NamedPlaces = std::vector<std::string>;

// The folders named, where they lie, and the targets that were found there.
struct Located {
    NamedPlaces named;
    std::set<std::string> targets;
};

// Gathered before the first target is handled, so that a link into a
// folder named later on the command line is searched as well. A target that
// is itself a link counts where it leads. One whose real place cannot be
// told is left out: a link in it is then entered only where it leads into
// another.
Located locateNamedFolders(platform::FileSystem& files, const TargetList& targets);

} // namespace tessam
