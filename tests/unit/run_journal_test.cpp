#include "rewrite/run_journal.h"

#include "app/targets.h"
#include "memory_file_system.h"
#include "platform/paths.h"
#include "recorded.h"
#include "rewrite/journal_contents.h"
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessam {
namespace {

using testing::injectedFailure;
using testing::MemoryFileSystem;
using testing::Notes;
using testing::sumOf;

std::string join(const std::string& folder, const std::string& name) {
    return folder + platform::pathSeparator + name;
}

const std::string mod = "mod";
const std::string journalFolder = join(mod, ".tessam");
const std::string shipA = join(mod, "a.py");
const std::string shipB = join(join(mod, "ships"), "b.py");
const std::string textA = "Hull.SetMaxCondition(5)\n";
const std::string textB = "Hull.SetMaxCondition(7)\nx = 1\n";
const std::string eol = platform::writesCrLfLineEnds ? "\r\n" : "\n";
// 2026-12-17 10:42:03 UTC, and a run a minute after each before.
constexpr std::int64_t firstWhen = 1797504123;

class RunJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        findRuleByOption(settingTable, "-maxcondition")->multiplier = 2;
        tree.folders = {mod, join(mod, "ships")};
        tree.addFile(shipA, textA);
        tree.addFile(shipB, textB);
    }
    void TearDown() override { settingTable = makeSettingTable(); }

    // One run of "tessam <targets> -maxcondition 2", `runs` runs after the
    // first; the notes it gave.
    std::string runOver(const TargetList& targets, int runs = 0) {
        RunRecord head;
        head.when = firstWhen + 60 * runs;
        head.options = "-maxcondition 2";
        head.arguments = targets;
        head.arguments.insert(head.arguments.end(), {"-maxcondition", "2"});
        Notes notes;
        NoAccount noAccount;
        RunJournal journal(tree, notes, head, JournalWrites::records);
        updateTargets({tree, tree, noAccount, tree, &journal}, targets);
        journal.finish();
        EXPECT_TRUE(tree.openJournals.empty());
        return notes.printed;
    }

    RunRecord recordOf(int sequence) {
        std::string error;
        const std::optional<RunRecord> record =
            parseRecord(tree.files.at(join(journalFolder, recordName(sequence))), error);
        EXPECT_TRUE(record) << error;
        return record.value_or(RunRecord{});
    }

    std::vector<std::string> journalFiles() {
        std::vector<std::string> names;
        for (const auto& [path, bytes] : tree.files) {
            if (path.starts_with(journalFolder + platform::pathSeparator)) {
                names.push_back(path.substr(journalFolder.size() + 1));
            }
        }
        return names;
    }

    MemoryFileSystem tree;
};

TEST_F(RunJournalTest, KeepsEveryReplacedScriptWithItsRecord) {
    EXPECT_EQ(runOver({mod}), "");
    EXPECT_EQ(tree.files.at(shipA), "Hull.SetMaxCondition(10.000000)" + eol);
    EXPECT_EQ(journalFiles(),
              (std::vector<std::string>{".gitignore", "000001-1.kept", "000001-2.kept", "lock",
                                        "run-000001.record"}));
    const RunRecord record = recordOf(1);
    EXPECT_EQ(record.when, firstWhen);
    EXPECT_EQ(record.options, "-maxcondition 2");
    EXPECT_EQ(record.arguments, (std::vector<std::string>{mod, "-maxcondition", "2"}));
    ASSERT_EQ(record.scripts.size(), 2u);
    // The walk lists a folder's folders first.
    EXPECT_EQ(record.scripts[0].path, "ships/b.py");
    EXPECT_EQ(record.scripts[1].path, "a.py");
    EXPECT_EQ(tree.files.at(join(journalFolder, record.scripts[0].kept)), textB);
    EXPECT_EQ(tree.files.at(join(journalFolder, record.scripts[1].kept)), textA);
    EXPECT_EQ(record.scripts[1].read, sumOf(textA));
    EXPECT_EQ(record.scripts[1].written, sumOf(tree.files.at(shipA)));
    EXPECT_EQ(record.scripts[1].size, textA.size());
    // The walk passes over the journal without a line.
    EXPECT_EQ(tree.printed.find(".tessam"), std::string::npos);
}

TEST_F(RunJournalTest, KeepsANamedScriptInItsFolder) {
    runOver({shipB});
    const std::string folder = join(join(mod, "ships"), ".tessam");
    EXPECT_TRUE(tree.folders.contains(folder));
    std::string error;
    const std::optional<RunRecord> record =
        parseRecord(tree.files.at(join(folder, recordName(1))), error);
    ASSERT_TRUE(record) << error;
    ASSERT_EQ(record->scripts.size(), 1u);
    EXPECT_EQ(record->scripts[0].path, "b.py");
    EXPECT_EQ(tree.files.at(join(folder, record->scripts[0].kept)), textB);
}

TEST_F(RunJournalTest, AFolderNamedTwiceIsOneRecordWithoutANote) {
    EXPECT_EQ(runOver({mod, mod}), "");
    const RunRecord record = recordOf(1);
    ASSERT_EQ(record.scripts.size(), 4u);
    // Steps are counted across the run, so that an undo takes the second
    // pass back first.
    EXPECT_EQ(record.scripts[3].kept, "000001-4.kept");
    EXPECT_EQ(tree.files.at(join(journalFolder, "000001-2.kept")), textA);
    EXPECT_EQ(tree.files.at(join(journalFolder, "000001-4.kept")),
              "Hull.SetMaxCondition(10.000000)" + eol);
}

TEST_F(RunJournalTest, NotesAScriptARecordedRunScaled) {
    runOver({mod});
    // An edit since: that script is no longer what the run wrote.
    tree.files.at(shipB) += "# tuned by hand\n";
    const std::string when = localTimeText(firstWhen);
    EXPECT_EQ(runOver({mod}, 1), "Note: " + shipA + " was scaled by the run of " + when +
                                     " (-maxcondition 2); this run scales it again.\n");
    EXPECT_EQ(recordOf(2).scripts.size(), 2u);
    // The newest run that wrote it is named.
    EXPECT_EQ(runOver({mod}, 2),
              "Note: " + shipB + " was scaled by the run of " + localTimeText(firstWhen + 60) +
                  " (-maxcondition 2); this run scales it again.\n" + "Note: " + shipA +
                  " was scaled by the run of " + localTimeText(firstWhen + 60) +
                  " (-maxcondition 2); this run scales it again.\n");
}

TEST_F(RunJournalTest, KeepsTheLastTenRuns) {
    for (int run = 0; run < 10; ++run) {
        runOver({mod}, run);
    }
    EXPECT_TRUE(tree.files.contains(join(journalFolder, recordName(10))));
    std::string notes = runOver({mod}, 10);
    // Said once, as the new record is begun.
    EXPECT_NE(notes.find("\nNote: the journal of mod keeps the last 10 runs; the run of " +
                         localTimeText(firstWhen) + " was removed.\n"),
              std::string::npos)
        << notes;
    EXPECT_FALSE(tree.files.contains(join(journalFolder, recordName(1))));
    EXPECT_FALSE(tree.files.contains(join(journalFolder, "000001-1.kept")));
    EXPECT_FALSE(tree.files.contains(join(journalFolder, "000001-2.kept")));
    EXPECT_TRUE(tree.files.contains(join(journalFolder, "000002-1.kept")));
    EXPECT_EQ(recordOf(11).when, firstWhen + 600);
    EXPECT_EQ(journalFiles().size(), 2 + 10 * 3u);
}

TEST_F(RunJournalTest, RemovesKeptFilesNoRecordNames) {
    runOver({mod});
    // A run killed between keeping a file and recording it, and a record of
    // a later version with a kept file of its own.
    tree.addFile(join(journalFolder, "000001-9.kept"), "orphan");
    tree.addFile(join(journalFolder, "000005-1.kept"), "orphan of no record");
    tree.addFile(join(journalFolder, "run-000007.record"), "tessam-record 9\nwhen 1\n");
    tree.addFile(join(journalFolder, "000007-1.kept"), "a later version's");
    runOver({mod}, 1);
    EXPECT_FALSE(tree.files.contains(join(journalFolder, "000001-9.kept")));
    EXPECT_FALSE(tree.files.contains(join(journalFolder, "000005-1.kept")));
    EXPECT_TRUE(tree.files.contains(join(journalFolder, "000001-1.kept")));
    EXPECT_TRUE(tree.files.contains(join(journalFolder, "000007-1.kept")));
    EXPECT_TRUE(tree.files.contains(join(journalFolder, "run-000007.record")));
    EXPECT_EQ(recordOf(8).scripts.size(), 2u);
}

TEST_F(RunJournalTest, AJournalThatCannotBeMadeKeepsNothing) {
    tree.refusing["openJournal"] = "mod/.tessam: Permission denied";
    EXPECT_EQ(runOver({mod}), "Note: no undo kept for " + shipB +
                                  ": mod/.tessam: Permission denied\n" + "Note: no undo kept for " +
                                  shipA + ": mod/.tessam: Permission denied\n");
    EXPECT_NE(tree.files.at(shipA), textA);
    EXPECT_NE(tree.files.at(shipB), textB);
    EXPECT_FALSE(tree.folders.contains(journalFolder));
    EXPECT_EQ(tree.printed.find("Failed"), std::string::npos);
}

TEST_F(RunJournalTest, ARecordThatCannotBeWrittenKeepsNothingMore) {
    // The head is the first append; the first script's line the second.
    tree.failing = "appendJournal";
    tree.failingCall = 2;
    const std::string reason = injectedFailure("appendJournal");
    EXPECT_EQ(runOver({mod}), "Note: no undo kept for " + shipB + ": " + reason + "\n" +
                                  "Note: no undo kept for " + shipA + ": " + reason + "\n");
    EXPECT_NE(tree.files.at(shipA), textA);
    EXPECT_NE(tree.files.at(shipB), textB);
    // A record of no script kept goes; the file kept unrecorded goes with
    // the next run.
    EXPECT_FALSE(tree.files.contains(join(journalFolder, recordName(1))));
    EXPECT_TRUE(tree.files.contains(join(journalFolder, "000001-1.kept")));
    tree.failing.clear();
    runOver({mod}, 1);
    // The number is free again: the kept file now under that name is the
    // second run's.
    EXPECT_EQ(tree.files.at(join(journalFolder, "000001-1.kept")),
              "Hull.SetMaxCondition(14.000000)" + eol + "x = 1" + eol);
    EXPECT_EQ(recordOf(1).scripts.size(), 2u);
    EXPECT_EQ(journalFiles().size(), 5u);
}

TEST_F(RunJournalTest, ARecordThatCannotBeBegunKeepsNothing) {
    tree.failing = "appendJournal";
    const std::string reason = injectedFailure("appendJournal");
    EXPECT_EQ(runOver({mod}), "Note: no undo kept for " + shipB + ": " + reason + "\n" +
                                  "Note: no undo kept for " + shipA + ": " + reason + "\n");
    EXPECT_NE(tree.files.at(shipA), textA);
    EXPECT_EQ(journalFiles(), (std::vector<std::string>{".gitignore", "lock"}));
}

TEST_F(RunJournalTest, AScriptThatCannotBeKeptInOneStepIsNoted) {
    tree.failing = "keepScript";
    const std::string reason = injectedFailure("keepScript");
    EXPECT_EQ(runOver({mod}), "Note: no undo kept for " + shipB + ": " + reason + "\n");
    EXPECT_NE(tree.files.at(shipB), textB);
    const RunRecord record = recordOf(1);
    ASSERT_EQ(record.scripts.size(), 1u);
    EXPECT_EQ(record.scripts[0].path, "a.py");
}

// The copy of mod/ships/b.py, the first script the walk meets, runs out of
// room at its first `times` writes, as on a volume that another program
// fills after the room was looked at.
class RoomTakenMeanwhile : public RunJournalTest {
protected:
    void runOutOfRoom(int times) {
        tree.meanwhile["writeCopy"] = [this, times] {
            tree.refusing.erase("writeCopy");
            if (tree.files.contains(copyB) && outOfRoom < times) {
                ++outOfRoom;
                tree.refusing["writeCopy"] = copyB + ": " + platform::diskFullText();
            }
        };
    }

    // The notes, but for those of a script scaled again.
    static std::string fullDiskNotes(const std::string& notes) {
        std::string kept;
        std::size_t start = 0;
        while (start < notes.size()) {
            const std::size_t end = notes.find('\n', start) + 1;
            const std::string line = notes.substr(start, end - start);
            if (line.find("this run scales it again") == std::string::npos) {
                kept += line;
            }
            start = end;
        }
        return kept;
    }

    std::string failedB() const {
        return "Failed to update " + shipB + ": " + copyB + ": " + platform::diskFullText() + "\n";
    }

    static int countOf(const std::string& text, const std::string& part) {
        int count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    const std::string copyB = shipB + ".tessam.tempfile";
    // The copies that ran out of room.
    int outOfRoom = 0;
    const std::string scaledB = "Hull.SetMaxCondition(56.000000)" + eol + "x = 1" + eol;
};

TEST_F(RoomTakenMeanwhile, TheOldestRunMakesWayAndTheCopyIsMadeAgain) {
    runOver({mod});
    runOver({mod}, 1);
    tree.printed.clear();
    runOutOfRoom(1);
    EXPECT_EQ(fullDiskNotes(runOver({mod}, 2)), "Note: the disk is full; the run of " +
                                                    localTimeText(firstWhen) +
                                                    " was removed from the journal of mod.\n");
    EXPECT_EQ(tree.files.at(shipB), scaledB);
    EXPECT_FALSE(tree.files.contains(copyB));
    // Each line is told once, though it was copied twice.
    EXPECT_EQ(countOf(tree.printed, "Updating " + shipB + "..."), 1);
    EXPECT_EQ(countOf(tree.printed, "from 28.000000 to 56.000000"), 1);
    EXPECT_EQ(tree.printed.find("Failed"), std::string::npos);
    EXPECT_FALSE(tree.files.contains(join(journalFolder, recordName(1))));
    EXPECT_FALSE(tree.files.contains(join(journalFolder, "000001-1.kept")));
    EXPECT_EQ(recordOf(2).scripts.size(), 2u);
    // The run is kept whole, its undo at hand.
    const RunRecord third = recordOf(3);
    ASSERT_EQ(third.scripts.size(), 2u);
    EXPECT_EQ(tree.files.at(join(journalFolder, third.scripts[0].kept)),
              "Hull.SetMaxCondition(28.000000)" + eol + "x = 1" + eol);
}

TEST_F(RoomTakenMeanwhile, WithNoOlderRunNothingMoreIsKeptAndTheCopyIsMadeOnceMore) {
    runOutOfRoom(1);
    EXPECT_EQ(runOver({mod}), "Note: no undo kept for " + shipB +
                                  ": the disk is full\nNote: no undo kept for " + shipA +
                                  ": the disk is full\n");
    EXPECT_EQ(tree.files.at(shipB), "Hull.SetMaxCondition(14.000000)" + eol + "x = 1" + eol);
    EXPECT_EQ(tree.files.at(shipA), "Hull.SetMaxCondition(10.000000)" + eol);
    EXPECT_FALSE(tree.files.contains(copyB));
    EXPECT_EQ(countOf(tree.printed, "from 7.000000 to 14.000000"), 1);
    EXPECT_FALSE(tree.folders.contains(journalFolder));
}

TEST_F(RoomTakenMeanwhile, WithNoOlderRunAndNoRoomShownTheScriptFailsAsBefore) {
    runOutOfRoom(1);
    tree.meanwhile["removeCopy"] = [this] { tree.freeBytes = 0; };
    runOver({mod});
    EXPECT_EQ(tree.files.at(shipB), textB);
    EXPECT_FALSE(tree.files.contains(copyB));
    EXPECT_EQ(countOf(tree.printed, failedB()), 1);
}

// Each try that runs out of room takes one more run away, and the last one
// goes without keeping: then the script fails, its old file as it was.
TEST_F(RoomTakenMeanwhile, TriesEndWhenNoRunIsLeftToMakeWay) {
    runOver({mod});
    runOver({mod}, 1);
    tree.printed.clear();
    const std::string before = tree.files.at(shipB);
    runOutOfRoom(100);
    const std::string notes = fullDiskNotes(runOver({mod}, 2));
    EXPECT_EQ(countOf(notes, "Note: the disk is full; the run of "), 2) << notes;
    EXPECT_EQ(countOf(tree.printed, failedB()), 1);
    EXPECT_EQ(tree.files.at(shipB), before);
    EXPECT_FALSE(tree.files.contains(copyB));
    EXPECT_EQ(countOf(tree.printed, "from 28.000000 to 56.000000"), 1);
    // Tried once with each run removed, and once more without keeping.
    EXPECT_EQ(outOfRoom, 1 + 2 + 1);
}

TEST(JournalPaths, AScriptUnderItsRoot) {
    const std::string s(1, platform::pathSeparator);
    EXPECT_EQ(pathUnderRoot("mod", "mod" + s + "ships" + s + "a.py"), "ships/a.py");
    EXPECT_EQ(pathUnderRoot(s, s + "a.py"), "a.py");
    EXPECT_EQ(pathUnderRoot(".", "a.py"), "a.py");
    EXPECT_EQ(pathUnderRoot("mod" + s, "mod" + s + s + "a.py"), "a.py");
    EXPECT_EQ(pathUnderRoot(".", "." + s + "a.py"), "a.py");
    EXPECT_EQ(pathFromRoot("mod", "ships/a.py"), "mod" + s + "ships" + s + "a.py");
    EXPECT_EQ(pathFromRoot(s, "a.py"), s + "a.py");
    EXPECT_EQ(recordName(12), "run-000012.record");
    EXPECT_EQ(keptName(12, 3), "000012-3.kept");
    EXPECT_EQ(stepOfKept("000012-3.kept"), 3);
    EXPECT_EQ(stepOfKept("lock"), 0);
}

} // namespace
} // namespace tessam
