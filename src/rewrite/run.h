#pragma once

// What a run works through: the file system, where its reports go, what
// tells it to stop, and the account that a preview keeps of what the run
// would do. The real run and its preview differ only in what they give
// here; the sequence of steps is the same.

#include "platform/file_system.h"
#include "platform/interruptions.h"
#include "platform/report_sink.h"

#include <string>
#include <string_view>

namespace tessam {

// What a script had in it: its Changed and its Skipped lines.
struct ScriptOutcome {
    int changes = 0;
    int skips = 0;
};

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // As a script is begun: how many times the run will already have scaled
    // what it reads there (its earlier passes).
    virtual int scriptBegun(const std::string& path) = 0;
    // A script whose copy took its place.
    virtual void scriptUpdated(const std::string& path, const ScriptOutcome& outcome) = 0;
    // A script in which no line's text changes, so it was left as it was;
    // `outcome` holds its reports (a Changed line of one is of a call scaled
    // to its own text).
    virtual void scriptLeftAlone(const std::string& path, const ScriptOutcome& outcome) = 0;
    // A script, or a folder, that was reported as failed.
    virtual void failureReported() = 0;
};

// An account of nothing, for the tests that need none. Like every account
// of a real run, it knows of no earlier passes: what a real run reaches was
// never scaled by itself before.
class NoAccount final : public RunObserver {
public:
    int scriptBegun(const std::string&) override { return 0; }
    void scriptUpdated(const std::string&, const ScriptOutcome&) override {}
    void scriptLeftAlone(const std::string&, const ScriptOutcome&) override {}
    void failureReported() override {}
};

// What a run has done so far, for its closing summary, counted alike by
// the real run and its preview so that their summaries agree.
struct RunCounts {
    // Every script begun, whether it was then updated, left alone or failed.
    int scripts = 0;
    // The scripts whose copy took their place: each has a line whose text
    // changed, and so a Changed line.
    int changedScripts = 0;
    // Every script's Changed and Skipped lines.
    ScriptOutcome lines;
    // The scripts and folders reported as failed.
    int failures = 0;

    void begun() { ++scripts; }
    void updated(const ScriptOutcome& outcome) {
        leftAlone(outcome);
        changedScripts += outcome.changes > 0;
    }
    void leftAlone(const ScriptOutcome& outcome) {
        lines.changes += outcome.changes;
        lines.skips += outcome.skips;
    }
    void failed() { ++failures; }
};

// The real run's account: counts alone, for its summary and its exit status.
class RunTally final : public RunObserver {
public:
    int scriptBegun(const std::string&) override {
        counts_.begun();
        return 0;
    }
    void scriptUpdated(const std::string&, const ScriptOutcome& outcome) override {
        counts_.updated(outcome);
    }
    void scriptLeftAlone(const std::string&, const ScriptOutcome& outcome) override {
        counts_.leftAlone(outcome);
    }
    void failureReported() override { counts_.failed(); }

    const RunCounts& counts() const { return counts_; }

private:
    RunCounts counts_;
};

// What the journal did for a copy that ran out of room as it was made.
enum class MadeWay {
    // Nothing: no journal is open, or nothing is kept any more.
    nothing,
    // Older runs were removed: the copy is worth making once more (where
    // they were the last, nothing more is kept after it).
    olderRunsRemoved,
    // No older run was left: nothing more is kept for the rest of the run.
    keepingStopped,
};

// Where the scripts a run replaces are kept, so that the run can be taken
// back: the journal of each target's root.
class ScriptKeeping {
public:
    virtual ~ScriptKeeping() = default;
    // The walk of a target begins: the scripts it reaches are kept in the
    // journal of `root` (the target, or the folder of a script named).
    virtual void enterRoot(const std::string& root) = 0;
    // A copy of `bytes` is about to be made for `script`: where the volume
    // has too little room, the journal's oldest runs make way, and failing
    // that nothing more is kept.
    virtual void needRoom(const std::string& script, std::uint64_t bytes) = 0;
    // The copy of `script` ran out of room all the same, another program
    // having filled the volume meanwhile: the oldest runs make way, at least
    // one of them, and failing that nothing more is kept.
    virtual MadeWay makeWay(const std::string& script, std::uint64_t bytes) = 0;
    // A script's changes are ready to take its place; `read` is what was
    // read of it. Notes a script that holds what a recorded run wrote.
    virtual void aboutToReplace(const std::string& script, const platform::ContentSum& read) = 0;
    // The journal, and the name in it, that the old file of `script` is to
    // be kept under; null where none can be kept (said once, as a note).
    virtual platform::JournalFolder* placeFor(const std::string& script, std::string& kept) = 0;
    // The old file of `script` is in the journal as `kept`.
    virtual void kept(const std::string& script, const std::string& kept,
                      const platform::FileMetadata& opened, const platform::ContentSum& read,
                      const platform::ContentSum& written) = 0;
    // `script` was replaced without its old file kept, for `reason`.
    virtual void notKept(const std::string& script, const std::string& reason) = 0;
};

struct Run {
    platform::FileSystem& files;
    platform::ReportSink& reports;
    RunObserver& observer;
    const platform::Interruptions& interruptions;
    // None where nothing is kept (the tests that keep nothing).
    ScriptKeeping* keeping = nullptr;

    void print(std::string_view text) const { reports.print(text); }
    bool interrupted() const { return interruptions.status() != 0; }
};

// Prints the line that says why a script or a folder was not dealt with,
// and counts it.
void reportFailure(const Run& run, const std::string& line);

} // namespace tessam
