#include "platform/dry_checks.h"

#include "platform/dry_copy_rules.h"
#include "platform/path_error.h"
#include "settings/texts.h"

namespace tessam::platform {

bool checkCopyCreatable(FileSystem& files, const std::string& path, DryCopyFacts& facts,
                        std::string& error) {
    facts = DryCopyFacts{};
    EntryStatus status;
    if (!files.lookUp(path, false, status, error)) {
        // A name too long, a folder on the way that is not one.
        error = pathError(path, error);
        return false;
    }
    if (status.kind == EntryKind::missing) {
        return checkNewCopy(files, path, error);
    }
    if (!checkLeftoverOpenable(files, path, status, error)) {
        return false;
    }
    // Another user's leftover is refused by root's run too.
    if (leftoverOfAnotherUser(files, path, status)) {
        error = texts::copyOfAnotherUser(path);
        return false;
    }
    facts.leftover = true;
    return true;
}

} // namespace tessam::platform
