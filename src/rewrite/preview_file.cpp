#include "rewrite/preview_file.h"

#include "platform/platform.h"
#include "rewrite/line_copier.h"
#include "rewrite/update_file.h"

#include <cstdint>
#include <map>
#include <tuple>

namespace tessam {

PreviewTally previewTally;

namespace {

// A script as a run meets it: the folder that holds it and its name there.
// Not the file's own identity: the replacement is a new file, so a second
// name for the same file (a hard link) is not scaled twice, while the same
// name in the same folder, however the run reaches it, is.
using EntryKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;

struct EntryHistory {
    bool met = false;
    // The run has put a file of its own in this entry's place, which has
    // been scaled this many times (counting what it was read from).
    bool replaced = false;
    int updates = 0;
    bool notedTwice = false;
};

std::map<EntryKey, EntryHistory> histories;

struct SplitPath {
    std::string folder;
    std::string name;
};

SplitPath splitPath(const std::string& path) {
    std::size_t last = path.find_last_of(platform::pathSeparators);
    if (last == std::string::npos) {
        return {".", path};
    }
    // "/a.py" and "C:\a.py" are in a root, which keeps its separator ("C:"
    // alone is the current folder of drive C).
    bool root = last == 0 || path[last - 1] == ':';
    return {path.substr(0, root ? last + 1 : last), path.substr(last + 1)};
}

EntryHistory* historyOf(const std::string& path) {
    SplitPath split = splitPath(path);
    platform::FileIdentity identity;
    if (!platform::getFileIdentity(split.folder, identity)) {
        return nullptr;
    }
    return &histories[EntryKey{identity.volume, identity.index, split.name}];
}

// How many times the run will already have scaled what it reads at `path`,
// whose own history is `history`: a link is read through, to what it leads
// to at this point of the run.
int earlierUpdatesOf(const std::string& path, const EntryHistory* history) {
    std::string current = path;
    // As many links in a row as the system follows.
    for (int hop = 0; hop < 40; ++hop) {
        if (hop > 0) {
            history = historyOf(current);
        }
        if (history != nullptr && history->replaced) {
            return history->updates;
        }
        std::string target;
        if (!platform::readSymbolicLink(current, target)) {
            return 0;
        }
        bool absolute = target.find_first_of(platform::pathSeparators) == 0 ||
                        (target.size() > 1 && target[1] == ':');
        current = absolute ? target : splitPath(current).folder + platform::pathSeparator + target;
    }
    return 0;
}

void countFailure(const std::string& path, const std::string& reason) {
    reportFailure(path, reason);
    ++previewTally.failures;
}

} // namespace

void previewFile(const std::string& path) {
    if (platform::interruptionStatus() != 0) {
        return;
    }
    EntryHistory unknown;
    EntryHistory* historyAt = historyOf(path);
    EntryHistory& history = historyAt != nullptr ? *historyAt : unknown;
    const bool firstMeeting = !history.met;
    history.met = true;
    const int earlierUpdates = earlierUpdatesOf(path, historyAt);
    if (earlierUpdates > 0 && !history.notedTwice) {
        platform::writeConsole("Note: " + path + " would be scaled twice\n");
        history.notedTwice = true;
    }
    const std::string copyPath = path + temporarySuffix;
    // A copy that is a link, even one that leads nowhere, is still in the
    // way of the run.
    if (firstMeeting && platform::entryExists(copyPath)) {
        platform::writeConsole("Note: leftover copy " + copyPath + "\n");
    }

    ++previewTally.scripts;
    platform::FileHandle script;
    platform::FileMetadata metadata;
    std::string error;
    bool scriptOpen = platform::openForReading(path, script, metadata, error);
    // Once the run has replaced the script, its copy is made afresh.
    bool copyPossible = scriptOpen && (history.replaced ||
                                       platform::checkCreatableForWriting(copyPath, error));
    platform::writeConsole("Updating " + path + "...\n");
    if (!copyPossible) {
        if (scriptOpen) {
            std::string ignored;
            platform::closeFile(script, ignored);
        }
        countFailure(path, error);
        return;
    }
    WriteBytes nowhere = [](const char*, std::size_t, std::string&) { return true; };
    // The lines as this run would find them: already scaled by each update
    // before this one.
    CopyResult result =
        copyLines(scriptReader(script), nowhere, copyLineEnds(), settingTable, earlierUpdates);
    std::string ignored;
    platform::closeFile(script, ignored);
    if (!result.copied) {
        countFailure(path, result.failure);
        return;
    }
    // What follows the copy in the run, in its order. A copy made after the
    // script's first update is the run's own.
    const std::string leftoverCopy = history.replaced ? std::string() : copyPath;
    if (!metadata.readOnly && !leftoverCopy.empty() &&
        !platform::checkMetadataApplicable(leftoverCopy, error)) {
        countFailure(path, error);
        return;
    }
    if (metadata.readOnly) {
        countFailure(path, "the file is read-only");
        return;
    }
    if (!platform::checkReplaceable(path, leftoverCopy, error)) {
        countFailure(path, error);
        return;
    }
    history.replaced = true;
    history.updates = earlierUpdates + 1;
    previewTally.changes += result.changes;
    previewTally.skips += result.skips;
    previewTally.changedScripts += result.changes > 0;
}

void printPreviewSummary() {
    const PreviewTally& tally = previewTally;
    platform::writeConsole("Preview: " + std::to_string(tally.changes) + " changes in " +
                           std::to_string(tally.changedScripts) + " of " +
                           std::to_string(tally.scripts) + " scripts, " +
                           std::to_string(tally.skips) + " skipped, " +
                           std::to_string(tally.failures) +
                           " failures; nothing was written.\n");
}

} // namespace tessam
