#pragma once

#include "platform/file_system.h"
#include "platform/report_sink.h"
#include "rewrite/run.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace tessam {

// What a preview has found so far, for its closing summary (which is the
// run's own, in summary.h): counted as the real run counts for its own.
using PreviewTally = RunCounts;

// The tree as the run would have left it so far, kept as the run goes, and
// the notes a preview adds to the run's lines: a copy left beside a script
// by an earlier run, and a script that the run would reach, and scale, a
// second time. It looks at the tree through `files` and notes into
// `reports`.
class PreviewAccount final : public RunObserver {
public:
    PreviewAccount(platform::FileSystem& files, platform::ReportSink& reports)
        : files_(files), reports_(reports) {}

    int scriptBegun(const std::string& path) override;
    void scriptUpdated(const std::string& path, const ScriptOutcome& outcome) override;
    void scriptLeftAlone(const std::string& path, const ScriptOutcome& outcome) override;
    void failureReported() override;

    // The run has already put a file of its own in the place of the script
    // in hand.
    bool scriptInHandWasReplaced() const { return current_->replaced; }
    const PreviewTally& tally() const { return tally_; }

private:
    // A script as a run meets it: the folder that holds it and its name
    // there. Not the file's own identity: the replacement is a new file, so
    // a hard link to the same file is not scaled twice,
    // while the same name in the same folder, however the run reaches it, is.
    using EntryKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;

    struct EntryHistory {
        bool met = false;
        // The run has put a file of its own in this entry's place, which has
        // been scaled this many times (counting what it was read from).
        bool replaced = false;
        int updates = 0;
        bool notedTwice = false;
    };

    EntryHistory* historyOf(const std::string& path);
    int earlierPassesOf(const std::string& path, const EntryHistory* history);

    platform::FileSystem& files_;
    platform::ReportSink& reports_;
    std::map<EntryKey, EntryHistory> histories_;
    PreviewTally tally_;
    // The script in hand, and how many times the run will already have
    // scaled what it reads there.
    EntryHistory* current_ = &untracked_;
    int earlierPasses_ = 0;
    // The history of a script whose folder cannot be told apart.
    EntryHistory untracked_;
};

} // namespace tessam
