// Each system call of an update, and of an undo, failed or interrupted at
// each of its uses on the disk itself: the real file system, walk, copy and
// journal, through the table every POSIX call goes through. Whatever fails,
// every script is its old file or its new one, no copy is left that the
// failure line does not name, the journal records only what it holds, no
// lock or descriptor is left behind, and an undo after it finds every
// script it kept.

#include "app/targets.h"
#include "app/undo.h"
#include "disk_state.h"
#include "failing_calls.h"
#include "platform/disk_file_system.h"
#include "platform/system_calls_posix.h"
#include "recorded.h"
#include "rewrite/journal_contents.h"
#include "rewrite/run_journal.h"
#include "settings/setting_table.h"
#include "unusual_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace tessam {
namespace {

namespace fs = std::filesystem;
using testing::callEntries;
using testing::contents;
using testing::Disk;
using testing::DiskAs;
using testing::FailingCalls;
using testing::FileState;
using testing::lockIsFree;
using testing::Notes;
using testing::openDescriptors;
using testing::put;
using testing::stateOf;

constexpr std::int64_t firstWhen = 1797504123;

class NoInterruptions final : public platform::Interruptions {
public:
    int status() const override { return 0; }
};

// The step failed: an update, or the undo of the last run recorded, after
// `runsBefore` runs.
enum class Step { update, undo };

struct Scenario {
    const char* name;
    Step step;
    Disk disk;
    int runsBefore;
    // A killed run's leftovers are there: its copy of ships/b.py, and in
    // the journal, if any, a kept file no record names.
    bool leftover = false;
};

// So that ctest's list and a failure name the scenario, not its bytes.
[[maybe_unused]] void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

const std::string leftoverName = "ships/b.py.tessam.tempfile";
const std::string leftoverText = "Hull.SetMaxCondition(14.0000";
const std::string orphanName = "000001-9.kept";

// A failure made, or none (entry past the table's end).
struct Case {
    std::size_t entry;
    int use;
    int code;
};

std::string describe(const Case& fault) {
    if (fault.entry >= callEntries().size()) {
        return "no failure";
    }
    return std::string(callEntries()[fault.entry].name) + " use " + std::to_string(fault.use) +
           (fault.code == EINTR ? " interrupted"
                                : " failing: " + std::string(std::strerror(fault.code)));
}

const std::vector<std::string> scriptNames{"a.py", "ships/b.py", "ships/c.py"};
const std::map<std::string, std::string> oldTexts{
    {"a.py", "Hull.SetMaxCondition(5)\n"},
    {"ships/b.py", "Hull.SetMaxCondition(7)\nx = 1\n"},
    {"ships/c.py", "x = 1\n"},
};

class DiskFaults : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        findRuleByOption(settingTable, "-maxcondition")->multiplier = 2;
        scratch = fs::path(TESSAM_UNIT_SCRATCH) /
                  ("disk-faults-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override {
        settingTable = makeSettingTable();
        fs::remove_all(scratch);
    }

    std::string scriptPath(const std::string& name) const { return (mod / name).string(); }

    // The sample mod at `where`, and the runs before the step over it.
    void makeTree(const fs::path& where) {
        fs::remove_all(where);
        mod = where / "mod";
        fs::create_directories(mod / "ships");
        for (const std::string& name : scriptNames) {
            put(mod / name, oldTexts.at(name));
        }
        beforeLastRun = snapshot();
        // Each run after the first scales the scripts again.
        for (int run = 0; run < GetParam().runsBefore; ++run) {
            beforeLastRun = snapshot();
            update(run);
        }
        if (GetParam().leftover) {
            put(mod / leftoverName, leftoverText);
            if (fs::exists(mod / ".tessam")) {
                put(mod / ".tessam" / orphanName, oldTexts.at("a.py"));
            }
        }
    }

    // A run of "tessam <mod> -maxcondition 2", `runs` minutes after the
    // first.
    std::string update(int runs) {
        RunRecord head;
        head.when = firstWhen + 60 * runs;
        head.options = "-maxcondition 2";
        head.arguments = {mod.string(), "-maxcondition", "2"};
        platform::DiskFileSystem files{platform::ReportFiles{}};
        Notes printed;
        RunTally tally;
        const NoInterruptions none;
        RunJournal journal(files, printed, head, JournalWrites::records);
        updateTargets({files, printed, tally, none, &journal}, {mod.string()});
        journal.finish();
        return printed.printed;
    }

    std::string undo() {
        platform::DiskFileSystem files{platform::ReportFiles{}};
        Notes printed;
        const NoInterruptions none;
        const UndoCounts counts = takeBackNewestRun(files, printed, none, {mod.string()});
        return printed.printed + undoSummary(counts, false);
    }

    std::string runStep() {
        return GetParam().step == Step::undo ? undo() : update(GetParam().runsBefore);
    }

    std::map<std::string, FileState> snapshot() const {
        std::map<std::string, FileState> states;
        for (const std::string& name : scriptNames) {
            states[name] = *stateOf(mod / name);
        }
        return states;
    }

    // The uses of each entry by the step when nothing fails; what the
    // scripts then hold.
    std::vector<int> countUses() {
        const DiskAs disk(GetParam().disk);
        makeTree(scratch / "counted");
        std::vector<int> uses;
        {
            FailingCalls counting;
            runStep();
            uses = counting.uses();
        }
        for (const std::string& name : scriptNames) {
            afterStep[name] = contents(mod / name);
        }
        fs::remove_all(mod.parent_path());
        return uses;
    }

    void runCase(const Case& fault, int number);
    void checkScript(const std::string& name, const FileState& before, bool whole,
                     const std::string& printed);
    void checkScripts(const Case& fault, const std::map<std::string, FileState>& before,
                      const std::string& printed);
    // What a step that went through leaves: an undo gives back the very
    // file, an update a new one unless the script had nothing to change.
    bool asAfterStep(const std::string& name, const FileState& before, const FileState& now) const {
        if (GetParam().step == Step::undo) {
            return now == beforeLastRun.at(name);
        }
        return now.bytes == afterStep.at(name) &&
               (now.bytes == before.bytes || now.inode != before.inode);
    }
    bool restoredByUndo(const std::string& name) const {
        return GetParam().step == Step::undo && stateOf(mod / name) == beforeLastRun.at(name);
    }
    void checkLeftovers(const std::string& printed);
    void checkRecord(const fs::path& path);
    void checkJournal();
    void checkUndoFindsWhatWasKept(const std::map<std::string, FileState>& before,
                                   const std::string& printed);

    fs::path scratch;
    fs::path mod;
    // The scripts as the last run before the step found them.
    std::map<std::string, FileState> beforeLastRun;
    std::map<std::string, std::string> afterStep;
};

// Whether a line of `printed` that says what befell a script (a failure, a
// script skipped or not kept) names `path` or a folder it lies in.
bool accountedFor(const std::string& printed, const std::string& path) {
    for (std::string folder = path; !folder.empty();
         folder = folder.substr(
             0, folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'))) {
        for (const char* what :
             {"Failed to update ", "Failed to search ", "Failed to restore ",
              "Failed to read the journal of ", "Skipped ", "Note: no undo kept for "}) {
            if (printed.find(what + folder + ":") != std::string::npos) {
                return true;
            }
        }
        if (printed.find("The File or Directory (" + folder + ") dosen't exist.") !=
            std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether the fault is none, or an interruption the code makes up for:
// then the step must have done all it does.
bool mustSucceed(const Case& fault) {
    return fault.entry >= callEntries().size() ||
           (fault.code == EINTR && callEntries()[fault.entry].retried);
}

void DiskFaults::checkScript(const std::string& name, const FileState& before, bool whole,
                             const std::string& printed) {
    SCOPED_TRACE(name);
    const std::optional<FileState> now = stateOf(mod / name);
    ASSERT_TRUE(now) << "a script is missing";
    const bool asAfter = asAfterStep(name, before, *now);
    EXPECT_TRUE(*now == before || asAfter) << "the script holds:\n" << now->bytes;
    EXPECT_TRUE(lockIsFree(mod / name));
    EXPECT_TRUE(asAfter || !whole) << "the step did not go through";
    EXPECT_TRUE(asAfter || whole || accountedFor(printed, scriptPath(name))) << "no line says why";
}

void DiskFaults::checkScripts(const Case& fault, const std::map<std::string, FileState>& before,
                              const std::string& printed) {
    const bool whole = mustSucceed(fault);
    for (const std::string& name : scriptNames) {
        checkScript(name, before.at(name), whole, printed);
    }
    if (!whole) {
        return;
    }
    if (GetParam().step != Step::undo) {
        EXPECT_FALSE(fs::exists(mod / leftoverName));
    }
    EXPECT_FALSE(fs::exists(mod / ".tessam" / orphanName));
    EXPECT_EQ(printed.find("Failed"), std::string::npos);
    EXPECT_EQ(printed.find("Note: no undo kept"), std::string::npos);
}

// No copy is left that a failure line does not name, nor any other file.
void DiskFaults::checkLeftovers(const std::string& printed) {
    std::set<std::string> expected{"a.py", "ships", "ships/b.py", "ships/c.py", ".tessam"};
    for (auto entry = fs::recursive_directory_iterator(mod);
         entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string name = fs::relative(entry->path(), mod).generic_string();
        if (name == ".tessam") {
            entry.disable_recursion_pending();
        }
        if (expected.contains(name)) {
            continue;
        }
        EXPECT_TRUE(name.ends_with(".tessam.tempfile")) << "left behind: " << name;
        // The killed run's, where this run did not reach it.
        const bool untouched = GetParam().leftover && name == leftoverName &&
                               contents(entry->path()) == leftoverText;
        EXPECT_TRUE(untouched || printed.find(entry->path().string()) != std::string::npos)
            << "a copy no line names: " << name;
        EXPECT_TRUE(lockIsFree(entry->path())) << name;
    }
}

void DiskFaults::checkRecord(const fs::path& path) {
    std::string error;
    const std::optional<RunRecord> record = parseRecord(contents(path), error);
    ASSERT_TRUE(record) << path << ": " << error;
    if (record->undone) {
        return;
    }
    for (const KeptScript& kept : record->scripts) {
        EXPECT_TRUE(fs::exists(path.parent_path() / kept.kept) || restoredByUndo(kept.path))
            << path << " records " << kept.kept << ", which is not there";
    }
}

// Each record names only kept files the journal holds: those of a run an
// undo took back only in part are back in their scripts' places.
void DiskFaults::checkJournal() {
    const fs::path journal = mod / ".tessam";
    if (!fs::exists(journal)) {
        return;
    }
    EXPECT_TRUE(lockIsFree(journal / "lock"));
    for (const fs::directory_entry& entry : fs::directory_iterator(journal)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".record")) {
            continue;
        }
        checkRecord(entry.path());
    }
}

// After a failed update, an undo gives every script back its file as it
// was before, but for one the run said it kept no undo for. Where the run
// recorded nothing, the undo takes back the run before it, if any.
void DiskFaults::checkUndoFindsWhatWasKept(const std::map<std::string, FileState>& before,
                                           const std::string& printed) {
    const std::string undone = undo();
    const std::string lastRun = localTimeText(firstWhen + 60 * (GetParam().runsBefore - 1));
    const bool earlierRun = GetParam().runsBefore > 0 &&
                            undone.find("(the run of " + lastRun + ":") != std::string::npos;
    for (const std::string& name : scriptNames) {
        SCOPED_TRACE(name);
        const std::optional<FileState> now = stateOf(mod / name);
        ASSERT_TRUE(now);
        if (*now != (earlierRun ? beforeLastRun : before).at(name)) {
            EXPECT_NE(printed.find("Note: no undo kept for " + scriptPath(name) + ":"),
                      std::string::npos)
                << "not given back by the undo:\n"
                << undone;
        }
    }
}

void DiskFaults::runCase(const Case& fault, int number) {
    SCOPED_TRACE(describe(fault));
    const DiskAs disk(GetParam().disk);
    makeTree(scratch / ("case-" + std::to_string(number)));
    const std::map<std::string, FileState> before = snapshot();
    const std::set<std::string> openBefore = openDescriptors();
    std::string printed;
    {
        FailingCalls failing;
        if (fault.entry < callEntries().size()) {
            failing.fail(fault.entry, fault.use, fault.code);
        }
        printed = runStep();
        EXPECT_TRUE(fault.entry >= callEntries().size() || failing.failed() ||
                    callEntries()[fault.entry].oncePerProcess)
            << "the use counted was not made";
    }
    SCOPED_TRACE("printed:\n" + printed);
    EXPECT_EQ(openDescriptors(), openBefore) << "a descriptor was left open";
    checkScripts(fault, before, printed);
    checkLeftovers(printed);
    checkJournal();
    if (GetParam().step != Step::undo) {
        checkUndoFindsWhatWasKept(before, printed);
    }
    fs::remove_all(mod.parent_path());
}

TEST_P(DiskFaults, EveryCallFailsOrIsInterruptedAtEachUse) {
    const std::vector<int> uses = countUses();
    std::vector<Case> cases{{callEntries().size(), 0, 0}};
    for (std::size_t entry = 0; entry < uses.size(); ++entry) {
        for (int use = 1; use <= uses[entry]; ++use) {
            cases.push_back({entry, use, callEntries()[entry].failure});
            cases.push_back({entry, use, EINTR});
        }
    }
    int number = 0;
    for (const Case& fault : cases) {
        runCase(fault, ++number);
        if (HasFatalFailure()) {
            return;
        }
    }
    std::string counted;
    for (std::size_t entry = 0; entry < uses.size(); ++entry) {
        if (uses[entry] != 0) {
            counted +=
                " " + std::string(callEntries()[entry].name) + "=" + std::to_string(uses[entry]);
        }
    }
    RecordProperty("uses", counted);
}

const Scenario scenarios[] = {
    {"Update", Step::update, Disk::asItIs, 0},
    {"UpdateWithoutExchange", Step::update, Disk::noExchange, 0},
    {"UpdateWithoutViews", Step::update, Disk::noViews, 0},
    {"UpdateOverALeftover", Step::update, Disk::asItIs, 0, true},
    // The journal read for the notes of scripts scaled again.
    {"UpdateAgain", Step::update, Disk::asItIs, 1, true},
    // The oldest of the runs kept removed as this one is recorded.
    {"UpdatePruning", Step::update, Disk::asItIs, 10},
    {"Undo", Step::undo, Disk::asItIs, 1, true},
    {"UndoWithoutExchange", Step::undo, Disk::noExchange, 1},
};

std::string scenarioName(const ::testing::TestParamInfo<Scenario>& scenario) {
    return scenario.param.name;
}

INSTANTIATE_TEST_SUITE_P(Steps, DiskFaults, ::testing::ValuesIn(scenarios), scenarioName);

} // namespace
} // namespace tessam
