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
using ScriptKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;

struct ScriptHistory {
    // How many times the run would already have updated it completely.
    int updates = 0;
    bool notedTwice = false;
};

std::map<ScriptKey, ScriptHistory> histories;

ScriptHistory* historyOf(const std::string& path) {
    std::size_t last = path.find_last_of(platform::pathSeparators);
    std::string folder = last == std::string::npos ? std::string(".")
                         : last == 0               ? path.substr(0, 1)
                                                   : path.substr(0, last);
    std::string name = last == std::string::npos ? path : path.substr(last + 1);
    platform::FileIdentity identity;
    if (!platform::getFileIdentity(folder, identity)) {
        return nullptr;
    }
    return &histories[ScriptKey{identity.volume, identity.index, name}];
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
    ScriptHistory* history = historyOf(path);
    int earlierUpdates = history != nullptr ? history->updates : 0;
    if (earlierUpdates > 0 && !history->notedTwice) {
        platform::writeConsole("Note: " + path + " would be scaled twice\n");
        history->notedTwice = true;
    }
    // A copy that a run takes up is gone after the script's first update.
    const std::string copyPath = path + temporarySuffix;
    if (earlierUpdates == 0 &&
        platform::getFileAttributes(copyPath) != platform::invalidFileAttributes) {
        platform::writeConsole("Note: leftover copy " + copyPath + "\n");
    }

    ++previewTally.scripts;
    platform::FileHandle script;
    platform::FileMetadata metadata;
    std::string error;
    bool scriptOpen = platform::openForReading(path, script, metadata, error);
    platform::writeConsole("Updating " + path + "...\n");
    if (!scriptOpen) {
        countFailure(path, error);
        return;
    }
    WriteBytes nowhere = [](const char*, std::size_t, std::string&) { return true; };
    // The lines as this run would find them: already scaled by each update
    // of the same script before this one.
    CopyResult result =
        copyLines(scriptReader(script), nowhere, copyLineEnds(), settingTable, earlierUpdates);
    std::string ignored;
    platform::closeFile(script, ignored);
    if (!result.copied) {
        countFailure(path, result.failure);
        return;
    }
    if (metadata.readOnly) {
        countFailure(path, "the file is read-only");
        return;
    }
    if (history != nullptr) {
        ++history->updates;
    }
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
