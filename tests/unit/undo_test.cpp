/*
 * Exercises takeBackNewestRun against an in-memory tree. Each test first rewrites scripts with
 * runOver, which sets the -maxcondition multiplier, opens a RunJournal with a record head, updates
 * the targets and finishes the journal. It then undoes and checks the scripts, the printed lines,
 * the counts and the stored record. One MemoryFileSystem plays every file-system role and also
 * collects printed output and simulated interruptions. runOver changes the shared setting table,
 * so TearDown rebuilds it after each test.
 */
#include "app/undo.h"

#include "app/targets.h"
#include "memory_file_system.h"
#include "platform/paths.h"
#include "recorded.h"
#include "rewrite/journal_contents.h"
#include "rewrite/run_journal.h"
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tessam {
namespace {

using testing::MemoryFileSystem;
using testing::Notes;

// Joins with the platform's separator so the expected paths match the ones the code under test
// prints and stores.
std::string join(const std::string& folder, const std::string& name) {
    return folder + platform::pathSeparator + name;
}

const std::string mod = "mod";
const std::string other = "other";
const std::string shipA = join(mod, "a.py");
const std::string shipB = join(join(mod, "ships"), "b.py");
const std::string shipC = join(other, "c.py");
const std::string journalFolder = join(mod, ".tessam");
// Time of the first run. runOver and when() add 60 seconds per later run, so when(n) gives the
// local-time text printed for the run made n runs after the first.
constexpr std::int64_t firstWhen = 1797504123;

class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        // shipB sits one folder below mod and has a second line with no call, and shipC lies in a
        // second root, so tests can tell runs under one root from runs under both.
        tree.folders = {mod, join(mod, "ships"), other};
        tree.addFile(shipA, "Hull.SetMaxCondition(5)\n");
        tree.addFile(shipB, "Hull.SetMaxCondition(7)\nx = 1\n");
        tree.addFile(shipC, "Hull.SetMaxCondition(9)\n");
        // Snapshot of the three scripts before any run, compared with the tree after undoing.
        original = scripts();
    }
    // runOver writes a multiplier into the shared settingTable; rebuilding it keeps that value
    // from reaching the next test.
    void TearDown() override { settingTable = makeSettingTable(); }

    std::map<std::string, std::string> scripts() const {
        return {{shipA, tree.files.at(shipA)},
                {shipB, tree.files.at(shipB)},
                {shipC, tree.files.at(shipC)}};
    }

    // "tessam <targets> -maxcondition <multiplier>", `runs` runs after the
    // first.
    void runOver(const TargetList& targets, int runs = 0, double multiplier = 2) {
        findRuleByOption(settingTable, "-maxcondition")->multiplier = multiplier;
        RunRecord head;
        // Each run gets its own time, 60 seconds apart; two calls with the same runs share a time,
        // as TwoRunsInOneSecondAreTwoUndos needs.
        head.when = firstWhen + 60 * runs;
        // The option text cuts the multiplier to an integer: 2 gives "-maxcondition 2", the text
        // expected after "the run of".
        head.options = "-maxcondition " + std::to_string(static_cast<int>(multiplier));
        head.arguments = targets;
        Notes notes;
        NoAccount noAccount;
        RunJournal journal(tree, notes, head, JournalWrites::records);
        updateTargets({tree, tree, noAccount, tree, &journal}, targets);
        // Closes the journal after all updates, before any undo in the test reads it.
        journal.finish();
    }

    UndoCounts undo(const TargetList& targets) {
        // Clears printed output so each check sees only this undo's lines.
        tree.printed.clear();
        UndoCounts counts = takeBackNewestRun(tree, tree, tree, targets);
        // Every journal the undo opened must be closed by the time it returns, interrupted or not.
        EXPECT_TRUE(tree.openJournals.empty());
        return counts;
    }

    std::string when(int runs) { return localTimeText(firstWhen + 60 * runs); }

    MemoryFileSystem tree;
    std::map<std::string, std::string> original;
};

TEST_F(Undo, TakesBackARunWhole) {
    runOver({mod});
    const UndoCounts counts = undo({mod});
    EXPECT_TRUE(counts.found);
    EXPECT_EQ(counts.restored, 2);
    EXPECT_EQ(counts.skipped + counts.failures + counts.missing, 0);
    EXPECT_EQ(scripts(), original);
    // Newest step first.
    EXPECT_EQ(tree.printed, "Restored " + shipA + " (the run of " + when(0) +
                                ": -maxcondition 2)\nRestored " + shipB + " (the run of " +
                                when(0) + ": -maxcondition 2)\n");
    std::string error;
    // Reads back the record of run 1 that the undo rewrote.
    const std::optional<RunRecord> record =
        parseRecord(tree.files.at(join(journalFolder, recordName(1))), error);
    ASSERT_TRUE(record) << error;
    EXPECT_TRUE(record->undone);
    EXPECT_TRUE(record->left.empty());
    // 000001-1.kept held shipB's old text (step 1 of run 1, printed last); a run taken back whole
    // leaves no kept files.
    EXPECT_FALSE(tree.files.contains(join(journalFolder, "000001-1.kept")));
    // The only record is now marked undone, so no run is left to take back.
    EXPECT_FALSE(undo({mod}).found);
    EXPECT_EQ(undoSummary(counts, false),
              "Undone: 2 scripts restored, none skipped, no failures.\n");
}

TEST_F(Undo, EachUndoGoesOneRunFurther) {
    runOver({mod});
    const std::map<std::string, std::string> afterFirst = scripts();
    // Second run, one minute later, with multiplier 3; the first undo must pick this one.
    runOver({mod}, 1, 3);
    EXPECT_EQ(undo({mod}).restored, 2);
    EXPECT_EQ(scripts(), afterFirst);
    EXPECT_NE(tree.printed.find("(the run of " + when(1) + ": -maxcondition 3)"),
              std::string::npos);
    EXPECT_EQ(undo({mod}).restored, 2);
    EXPECT_EQ(scripts(), original);
    EXPECT_FALSE(undo({mod}).found);
}

TEST_F(Undo, TwoRunsInOneSecondAreTwoUndos) {
    runOver({mod});
    // Both runs share a time, yet each undo takes back only one of them: after the first, the
    // scripts are still scaled once.
    runOver({mod});
    EXPECT_EQ(undo({mod}).restored, 2);
    EXPECT_NE(scripts(), original);
    EXPECT_EQ(undo({mod}).restored, 2);
    EXPECT_EQ(scripts(), original);
}

TEST_F(Undo, AFolderNamedTwiceIsTakenBackInTurn) {
    // Naming mod twice scales each of its two scripts twice in one run, giving four steps; taking
    // all four back in turn restores the original text.
    runOver({mod, mod});
    EXPECT_EQ(undo({mod}).restored, 4);
    EXPECT_EQ(scripts(), original);
}

TEST_F(Undo, TakesBackTheRunUnderEveryRootItKeptScriptsUnder) {
    runOver({mod, other});
    // A later run under one root alone is the newest there.
    runOver({other}, 1);
    // Across both roots the newest run is the one over other alone, so only shipC comes back, to
    // its once-scaled text.
    EXPECT_EQ(undo({mod, other}).restored, 1);
    EXPECT_EQ(tree.printed,
              "Restored " + shipC + " (the run of " + when(1) + ": -maxcondition 2)\n");
    // Now the first run is newest under both roots and is taken back in each: shipA, shipB and
    // shipC, with shipC printed first.
    const UndoCounts counts = undo({other, mod});
    EXPECT_EQ(counts.restored, 3);
    EXPECT_EQ(scripts(), original);
    EXPECT_TRUE(tree.printed.starts_with("Restored " + shipC)) << tree.printed;
}

TEST_F(Undo, FindsTheJournalsBelowTheFoldersNamed) {
    tree.folders.insert("games");
    tree.folders.insert(join("games", mod));
    tree.folders.insert(join(join("games", mod), "ships"));
    // Script two folders below games. The run names games/mod, so the undo must find that run's
    // journal when only games is named.
    const std::string deep = join(join(join("games", mod), "ships"), "b.py");
    tree.addFile(deep, "Hull.SetMaxCondition(7)\n");
    runOver({join("games", mod)});
    EXPECT_EQ(undo({"games"}).restored, 1);
    EXPECT_EQ(tree.files.at(deep), "Hull.SetMaxCondition(7)\n");
}

// After the run, shipA is edited by hand and shipB deleted. Both are skipped and keep their kept
// files, and the record is still marked undone.
TEST_F(Undo, LeavesAScriptChangedOrGoneWithItsKeptFile) {
    runOver({mod});
    tree.files.at(shipA) += "# tuned by hand\n";
    const std::string edited = tree.files.at(shipA);
    tree.files.erase(shipB);
    const UndoCounts counts = undo({mod});
    EXPECT_EQ(counts.restored, 0);
    EXPECT_EQ(counts.skipped, 2);
    EXPECT_EQ(tree.printed, "Skipped " + shipA + ": changed since the run of " + when(0) +
                                "; its old file is kept as " +
                                join(journalFolder, "000001-2.kept") + "\nSkipped " + shipB +
                                ": it is gone; its old file is kept as " +
                                join(journalFolder, "000001-1.kept") + "\n");
    EXPECT_EQ(tree.files.at(shipA), edited);
    // 000001-2.kept still holds shipA's text from before the run, since shipA was the run's second
    // step.
    EXPECT_EQ(tree.files.at(join(journalFolder, "000001-2.kept")), original.at(shipA));
    std::string error;
    const std::optional<RunRecord> record =
        parseRecord(tree.files.at(join(journalFolder, recordName(1))), error);
    ASSERT_TRUE(record) << error;
    EXPECT_TRUE(record->undone);
    // left lists the kept files not put back, newest step first, like the printed lines.
    EXPECT_EQ(record->left, (std::vector<std::string>{"000001-2.kept", "000001-1.kept"}));
    EXPECT_EQ(undoSummary(counts, false), "Undone: no scripts restored, 2 skipped, no failures.\n");
    // The kept files stay with their record, which no later undo takes.
    EXPECT_FALSE(undo({mod}).found);
    EXPECT_TRUE(tree.files.contains(join(journalFolder, "000001-2.kept")));
}

// A kept file taken out of the journal by hand is not one an earlier undo
// put back: the script still holds what the run wrote, and says so.
TEST_F(Undo, ASkippedScriptWhoseKeptFileWasTakenAwayIsNamed) {
    runOver({mod});
    const std::string scaledB = tree.files.at(shipB);
    // Removing shipB's kept file means its step cannot be restored, while shipA still comes back.
    tree.files.erase(join(journalFolder, "000001-1.kept"));
    const UndoCounts counts = undo({mod});
    EXPECT_EQ(counts.restored, 1);
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(tree.printed, "Restored " + shipA + " (the run of " + when(0) +
                                ": -maxcondition 2)\nSkipped " + shipB + ": its old file " +
                                join(journalFolder, "000001-1.kept") +
                                " is gone from the journal\n");
    EXPECT_EQ(tree.files.at(shipA), original.at(shipA));
    EXPECT_EQ(tree.files.at(shipB), scaledB);
}

TEST_F(Undo, AnInterruptedUndoIsFinishedByTheNext) {
    runOver({mod});
    // Simulates an interruption at restoreKept once the first script is back, as the counts below
    // show.
    tree.interruptedAt = "restoreKept";
    tree.interruptedAtCall = 1;
    const UndoCounts counts = undo({mod});
    EXPECT_EQ(counts.restored, 1);
    EXPECT_EQ(undoSummary(counts, true),
              "Undone before the interruption: 1 script restored, none skipped, no failures.\n");
    EXPECT_EQ(tree.files.at(shipA), original.at(shipA));
    EXPECT_NE(tree.files.at(shipB), original.at(shipB));
    // After startAgain, the next undo finds the same run and restores only shipB, the step not yet
    // put back.
    tree.startAgain();
    const UndoCounts rest = undo({mod});
    EXPECT_EQ(rest.restored, 1);
    EXPECT_EQ(rest.skipped + rest.failures, 0);
    EXPECT_EQ(scripts(), original);
    EXPECT_EQ(tree.printed,
              "Restored " + shipB + " (the run of " + when(0) + ": -maxcondition 2)\n");
}

TEST_F(Undo, RemovesKeptFilesNoRecordNames) {
    runOver({mod});
    // A kept file the record does not name, as a run killed before writing its record line would
    // leave, is removed by the undo.
    tree.addFile(join(journalFolder, "000001-7.kept"), "a kill before its record line");
    undo({mod});
    EXPECT_FALSE(tree.files.contains(join(journalFolder, "000001-7.kept")));
}

TEST_F(Undo, FindsNothingWhereNoRunWasKept) {
    // A target that does not exist is reported with the target-missing line and counted in
    // missing; with no journal under mod, no run is found.
    const UndoCounts counts = undo({mod, "missing"});
    EXPECT_FALSE(counts.found);
    EXPECT_EQ(counts.missing, 1);
    EXPECT_EQ(tree.printed, "The File or Directory (missing) dosen't exist.\n");
}

} // namespace
} // namespace tessam
