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

// What a script that was updated had in it.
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
    // A script whose copy would have held exactly its bytes, so it was
    // left as it was; `outcome` holds its Skipped lines (no changes).
    virtual void scriptLeftAlone(const std::string& path, const ScriptOutcome& outcome) = 0;
    // A script, or a folder, that was reported as failed.
    virtual void failureReported() = 0;
};

// A real run keeps no account: nothing it reaches was scaled by itself before.
class NoAccount final : public RunObserver {
public:
    int scriptBegun(const std::string&) override { return 0; }
    void scriptUpdated(const std::string&, const ScriptOutcome&) override {}
    void scriptLeftAlone(const std::string&, const ScriptOutcome&) override {}
    void failureReported() override {}
};

struct Run {
    platform::FileSystem& files;
    platform::ReportSink& reports;
    RunObserver& observer;
    const platform::Interruptions& interruptions;

    void print(std::string_view text) const { reports.print(text); }
    bool interrupted() const { return interruptions.status() != 0; }
};

// The line that says why a script or a folder was not dealt with.
void reportFailure(const Run& run, std::string_view what, const std::string& path,
                   const std::string& reason);

} // namespace tessam
