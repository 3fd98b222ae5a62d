#include "platform/dry_checks.h"

#include "platform/path_error.h"
#include "platform/paths.h"

namespace tessam::platform {

bool checkCopyCreatable(FileSystem& files, const std::string& path, DryCopyFacts& facts,
                        std::string& error) {
    EntryStatus status;
    if (!files.lookUp(path, false, status, error)) {
        // A name too long, a folder on the way that is not one.
        error = pathError(path, error);
        return false;
    }
    facts.leftover = status.kind != EntryKind::missing;
    return facts.leftover ? checkLeftover(files, path, status, error)
                          : checkNewCopy(files, path, error);
}

// The old file goes into the journal by a rename or a hard link, and both
// stay on one volume: a journal on another volume than the script's folder
// keeps nothing, and the run replaces the script as it would without one.
// Where either place cannot be told the run is left to find out.
bool checkKeepable(FileSystem& files, const std::string& script, const std::string& place,
                   std::string& error) {
    FileIdentity folder;
    FileIdentity journal;
    if (files.identity(containingFolder(script), folder) && files.identity(place, journal) &&
        folder.volume != journal.volume) {
        error = crossVolumeText();
        return false;
    }
    return true;
}

} // namespace tessam::platform
