// What the kernel refuses a create, an open for writing, an unlink or a
// rename for, told from the entries' owners, modes and flags.

#include "platform/dry_checks.h"
#include "platform/path_error.h"
#include "platform/posix_support.h"
#include "settings/texts.h"

namespace tessam::platform {
namespace {

using posix::errorText;

std::string folderOf(const std::string& path) {
    std::size_t last = path.find_last_of('/');
    return last == std::string::npos ? "." : path.substr(0, last + 1);
}

EntryStatus statusOf(FileSystem& files, const std::string& path, bool followLinks) {
    EntryStatus status;
    std::string ignored;
    return files.lookUp(path, followLinks, status, ignored) ? status : EntryStatus{};
}

// Whether entries of `folder` may be removed or renamed: it must be one
// that may be written in, and neither immutable nor append-only.
bool folderLetsGo(FileSystem& files, const std::string& folder, std::string& error) {
    if (!files.mayAccess(folder, accessWrite | accessEnter, error)) {
        return false;
    }
    if (statusOf(files, folder, true).frozen) {
        error = errorText(EPERM);
        return false;
    }
    return true;
}

// In a sticky folder only a file's owner (or the folder's) may remove it,
// rename it or have it replaced.
bool stickyFolderRefuses(FileSystem& files, const std::string& folder, const std::string& path) {
    const Caller caller = files.caller();
    if (caller.privileged) {
        return false;
    }
    const EntryStatus folderStatus = statusOf(files, folder, true);
    if (folderStatus.kind == EntryKind::missing || !folderStatus.sticky ||
        folderStatus.owner == caller.user) {
        return false;
    }
    const EntryStatus entry = statusOf(files, path, false);
    return entry.kind != EntryKind::missing && entry.owner != caller.user;
}

} // namespace

bool checkNewCopy(FileSystem& files, const std::string& path, std::string& error) {
    if (!files.mayAccess(folderOf(path), accessWrite | accessEnter, error)) {
        error = pathError(path, error);
        return false;
    }
    return true;
}

bool checkLeftover(FileSystem& files, const std::string& path, const EntryStatus& status,
                   std::string& error) {
    if (status.kind != EntryKind::regularFile || status.links > 1) {
        error = texts::refusedCopy(path);
        return false;
    }
    // Opening for writing is refused for an immutable file, and for an
    // append-only one unless it is only appended to.
    if (status.frozen) {
        error = pathError(path, errorText(EPERM));
        return false;
    }
    // The run opens the copy for reading as well as writing.
    if (!files.mayAccess(path, accessRead | accessWrite, error)) {
        error = pathError(path, error);
        return false;
    }
    // Another user's leftover is refused by root's run too.
    if (status.owner != files.caller().user) {
        error = texts::copyOfAnotherUser(path);
        return false;
    }
    return true;
}

// A file that is immutable or append-only stays, and so does one that a
// sticky folder keeps for another user.
bool checkCopyRemovable(FileSystem& files, const std::string& path, const DryCopyFacts& facts,
                        std::string& error) {
    const std::string folder = folderOf(path);
    if (!folderLetsGo(files, folder, error)) {
        return false;
    }
    if (facts.leftover &&
        (statusOf(files, path, false).frozen || stickyFolderRefuses(files, folder, path))) {
        error = errorText(EPERM);
        return false;
    }
    return true;
}

bool checkScriptReplaceable(FileSystem& files, const std::string& copy, const std::string& script,
                            const DryCopyFacts& facts, std::string& error) {
    const std::string folder = folderOf(script);
    if (!folderLetsGo(files, folder, error)) {
        return false;
    }
    // An immutable or append-only script may not be replaced. A script that
    // is a link is replaced as the link, which has no such flags.
    const EntryStatus scriptStatus = statusOf(files, script, false);
    if ((scriptStatus.kind != EntryKind::link && scriptStatus.frozen) ||
        stickyFolderRefuses(files, folder, script) ||
        (facts.leftover && stickyFolderRefuses(files, folder, copy))) {
        error = errorText(EPERM);
        return false;
    }
    return true;
}

// A root the script's own folder lies below may be one the user may not
// write in, or immutable: the scripts are still replaced, with no undo.
bool checkJournalCreatable(FileSystem& files, const std::string& root, const std::string& journal,
                           std::string& error) {
    if (!folderLetsGo(files, root, error)) {
        error = pathError(journal, error);
        return false;
    }
    return true;
}

std::string crossVolumeText() { return errorText(EXDEV); }

} // namespace tessam::platform
