#include "rewrite/preview_operations.h"

#include "rewrite/update_file.h"

namespace tessam {
namespace {

PreviewModel& modelOf(void* context) { return *static_cast<PreviewModel*>(context); }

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

EntryHistory* historyOf(PreviewModel& model, const std::string& path) {
    SplitPath split = splitPath(path);
    platform::FileIdentity identity;
    if (!platform::diskOperations.getIdentity(nullptr, split.folder, identity)) {
        return nullptr;
    }
    return &model.histories[EntryKey{identity.volume, identity.index, split.name}];
}

// How many times the run will already have scaled what it reads at `path`,
// whose own history is `history`: a link is read through, to what it leads
// to at this point of the run.
int earlierUpdatesOf(PreviewModel& model, const std::string& path, const EntryHistory* history) {
    std::string current = path;
    // As many links in a row as the system follows.
    for (int hop = 0; hop < 40; ++hop) {
        if (hop > 0) {
            history = historyOf(model, current);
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

int beginScript(void* context, const std::string& path) {
    PreviewModel& model = modelOf(context);
    EntryHistory* tracked = historyOf(model, path);
    model.untracked = EntryHistory{};
    model.current = tracked != nullptr ? tracked : &model.untracked;
    EntryHistory& history = *model.current;
    const bool firstMeeting = !history.met;
    history.met = true;
    model.earlierUpdates = earlierUpdatesOf(model, path, tracked);
    if (model.earlierUpdates > 0 && !history.notedTwice) {
        platform::writeConsole("Note: " + path + " would be scaled twice\n");
        history.notedTwice = true;
    }
    const std::string copyPath = path + temporarySuffix;
    // A copy that is a link, even one that leads nowhere, is still in the
    // way of the run.
    if (firstMeeting && platform::entryExists(copyPath)) {
        platform::writeConsole("Note: leftover copy " + copyPath + "\n");
    }
    ++model.tally.scripts;
    return model.earlierUpdates;
}

bool createCopy(void* context, const std::string& path, std::uint64_t expectedSize,
                platform::FileHandle& file, std::string& error) {
    PreviewModel& model = modelOf(context);
    // Once the run has replaced the script, its copy is made afresh, and
    // whatever stood at the copy's path is gone.
    if (model.current->replaced) {
        model.copy = platform::DryCopy{};
        file = platform::FileHandle{};
        return true;
    }
    return platform::dryDiskOperations.createCopy(&model.copy, path, expectedSize, file, error);
}

bool applyMetadata(void* context, platform::FileHandle file, const platform::FileMetadata& metadata,
                   std::string& error) {
    return platform::dryDiskOperations.applyMetadata(&modelOf(context).copy, file, metadata, error);
}

bool replaceScript(void* context, const std::string& copy, const std::string& script,
                   std::string& error) {
    return platform::dryDiskOperations.replaceScript(&modelOf(context).copy, copy, script, error);
}

void scriptUpdated(void* context, const std::string&, const ScriptOutcome& outcome) {
    PreviewModel& model = modelOf(context);
    model.current->replaced = true;
    model.current->updates = model.earlierUpdates + 1;
    model.tally.changes += outcome.changes;
    model.tally.skips += outcome.skips;
    model.tally.changedScripts += outcome.changes > 0;
}

void failureReported(void* context) { ++modelOf(context).tally.failures; }

} // namespace

RunOperations previewOperations(PreviewModel& model) {
    RunOperations run;
    run.files = platform::dryDiskOperations;
    run.files.context = &model;
    run.files.createCopy = createCopy;
    run.files.applyMetadata = applyMetadata;
    run.files.replaceScript = replaceScript;
    run.beginScript = beginScript;
    run.scriptUpdated = scriptUpdated;
    run.failureReported = failureReported;
    return run;
}

void printPreviewSummary(const RunOperations& run, const PreviewTally& tally) {
    print(run, "Preview: " + std::to_string(tally.changes) + " changes in " +
                   std::to_string(tally.changedScripts) + " of " + std::to_string(tally.scripts) +
                   " scripts, " + std::to_string(tally.skips) + " skipped, " +
                   std::to_string(tally.failures) + " failures; nothing was written.\n");
}

} // namespace tessam
