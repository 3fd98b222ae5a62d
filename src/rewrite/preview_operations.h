#pragma once

#include "platform/platform.h"
#include "rewrite/run_operations.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace tessam {

// What a preview has found so far, for its closing summary.
struct PreviewTally {
    int scripts = 0;
    int changedScripts = 0;
    int changes = 0;
    int skips = 0;
    int failures = 0;
};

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

// The tree as the run would have left it so far, and what the preview has
// said about it: the context of the preview's operations, for one run.
struct PreviewModel {
    std::map<EntryKey, EntryHistory> histories;
    PreviewTally tally;
    // The script in hand, and how many times the run will already have
    // scaled what it reads there.
    EntryHistory* current = nullptr;
    int earlierUpdates = 0;
    // The history of a script whose folder cannot be told apart.
    EntryHistory untracked;
    platform::DryCopy copy;
};

// The run's own steps with nothing written, for a preview kept in `model`.
// Notes a copy left beside a script by an earlier run, and a script that
// the run would reach, and scale, a second time.
RunOperations previewOperations(PreviewModel& model);

// The closing line of a preview.
void printPreviewSummary(const RunOperations& run, const PreviewTally& tally);

} // namespace tessam
