#pragma once

// The ScriptKeeping of a run: the journal of each root it replaces scripts
// under, opened at the first script it replaces there, with the run's
// record begun and a line added as each script is kept. The preview's
// reads the journals for its notes and writes nothing.

#include "platform/file_system.h"
#include "platform/report_sink.h"
#include "rewrite/journal_record.h"
#include "rewrite/run.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessam {

enum class JournalWrites {
    // A real run: journals made, pruned and written.
    records,
    // The preview: journals read, and asked whether they could be made.
    nothing,
};

class RunJournal final : public ScriptKeeping {
public:
    // `head` is what the run's records begin with (when, options and
    // arguments); `notes` takes the notes, each as it comes.
    RunJournal(platform::FileSystem& files, platform::ReportSink& notes, RunRecord head,
               JournalWrites writes);
    ~RunJournal() override;
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    void enterRoot(const std::string& root) override;
    void needRoom(const std::string& script, std::uint64_t bytes) override;
    MadeWay makeWay(const std::string& script, std::uint64_t bytes) override;
    void aboutToReplace(const std::string& script, const platform::ContentSum& read) override;
    platform::JournalFolder* placeFor(const std::string& script, std::string& kept) override;
    void kept(const std::string& script, const std::string& kept,
              const platform::FileMetadata& opened, const platform::ContentSum& read,
              const platform::ContentSum& written) override;
    void notKept(const std::string& script, const std::string& reason) override;

    // The run is over: a record begun for no script kept is removed, and
    // every journal released (its lock with it).
    void finish();

private:
    // What a recorded run wrote into a script.
    struct Written {
        platform::ContentSum sum;
        std::int64_t when = 0;
        std::string options;
    };
    struct Root {
        std::string path;
        platform::FileIdentity identity;
        bool identified = false;
        std::unique_ptr<platform::JournalFolder> journal;
        // The journal was made ready for this run's record.
        bool begun = false;
        // Why nothing is kept under this root; empty while it is.
        std::string reason;
        int sequence = 0;
        std::string record;
        bool recorded = false;
        // What the recorded runs wrote, by the path under the root.
        std::multimap<std::string, Written> written;
    };

    void begin(Root& root);
    bool removeOldestRuns(const std::string& script, std::uint64_t bytes, int& removed);
    void readRecorded(Root& root);
    void note(const std::string& text);
    void noteNotKept(const std::string& script, const std::string& reason);

    platform::FileSystem& files_;
    platform::ReportSink& notes_;
    RunRecord head_;
    JournalWrites writes_;
    std::vector<std::unique_ptr<Root>> roots_;
    Root* current_ = nullptr;
    // The steps of the whole run, counted across its roots, so that an undo
    // can take them back newest first wherever they were kept.
    int steps_ = 0;
    // The volume was found full, with no older run left to make way:
    // nothing more is kept for the rest of the run.
    bool full_ = false;
};

} // namespace tessam
