#include "rewrite/update_file.h"

#include "memory_file_system.h"
#include "platform/paths.h"
#include "settings/setting_table.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tessam {
namespace {

using testing::injectedFailure;
using testing::MemoryFileSystem;
using testing::utf16;

// Lines as a copy is written here: with the line end of the platform's
// copies, or the one they came with.
std::string copiedLines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += platform::writesCrLfLineEnds ? "\r\n" : "\n";
    }
    return text;
}

const std::string script = "ship.py";
const std::string copy = "ship.py.tessam.tempfile";
const std::string oldText = "Hull.SetMaxCondition(5)\nx = 1\n";
const std::string updating = "Updating ship.py...\n";
const std::string changed = "Changed SetMaxCondition of Hull from 5.000000 to 10.000000\n";

class UpdateFile : public ::testing::Test {
protected:
    void SetUp() override { findRuleByOption(settingTable, "-maxcondition")->multiplier = 2; }
    void TearDown() override { settingTable = makeSettingTable(); }

    MemoryFileSystem tree;
    NoAccount noAccount;
    tessam::Run run() { return {tree, tree, noAccount, tree}; }
};

TEST_F(UpdateFile, ReplacesTheScriptWithItsRewrittenCopy) {
    tree.addFile(script, oldText);
    updateFile(run(), script);
    EXPECT_EQ(tree.printed, updating + changed);
    EXPECT_EQ(tree.files.at(script), copiedLines({"Hull.SetMaxCondition(10.000000)", "x = 1"}));
    EXPECT_FALSE(tree.files.contains(copy));
    EXPECT_TRUE(tree.openFiles.empty());
}

TEST_F(UpdateFile, ReusesALeftoverCopy) {
    tree.addFile(script, oldText);
    tree.addFile(copy, "half a copy from a run that was killed\nHull.Set");
    updateFile(run(), script);
    EXPECT_EQ(tree.files.at(script), copiedLines({"Hull.SetMaxCondition(10.000000)", "x = 1"}));
    EXPECT_FALSE(tree.files.contains(copy));
}

struct FailingStep {
    const char* operation;
    int call;
    // Whether the line's report was printed before the step failed.
    bool reported;
};

const FailingStep failingSteps[] = {
    {"openScript", 1, false},   {"createCopy", 1, false},   {"readScript", 1, false},
    {"readScript", 5, true},    {"writeCopy", 1, true},     {"writeCopy", 2, true},
    {"applyMetadata", 1, true}, {"closeCopy", 1, true},     {"checkUnchanged", 1, true},
    {"checkWritten", 1, true},  {"replaceScript", 1, true},
};

// Whichever step fails, the script keeps its bytes, the copy is gone, no
// file stays open, and one line says why.
TEST_F(UpdateFile, AFailingStepLeavesTheScriptAsItWas) {
    for (const FailingStep& step : failingSteps) {
        SCOPED_TRACE(std::string(step.operation) + " call " + std::to_string(step.call));
        tree = MemoryFileSystem{};
        tree.addFile(script, oldText);
        tree.failing = step.operation;
        tree.failingCall = step.call;
        updateFile(run(), script);
        EXPECT_EQ(tree.printed, updating + (step.reported ? changed : "") +
                                    "Failed to update ship.py: " + injectedFailure(step.operation) +
                                    "\n");
        EXPECT_EQ(tree.files.at(script), oldText);
        EXPECT_FALSE(tree.files.contains(copy));
        EXPECT_TRUE(tree.openFiles.empty());
        EXPECT_TRUE(tree.locked.empty());
        EXPECT_TRUE(tree.unlockedSteps.empty());
    }
}

// A copy that cannot be removed after a failure stays, and the line says so.
TEST_F(UpdateFile, ACopyThatCannotBeRemovedIsNamed) {
    tree.addFile(script, oldText);
    tree.failing = "replaceScript";
    tree.refusing["removeCopy"] = "Operation not permitted";
    updateFile(run(), script);
    EXPECT_EQ(tree.printed,
              updating + changed + "Failed to update ship.py: " + injectedFailure("replaceScript") +
                  "; its copy " + copy + " could not be removed: Operation not permitted\n");
    EXPECT_EQ(tree.files.at(script), oldText);
    EXPECT_TRUE(tree.files.contains(copy));
    EXPECT_TRUE(tree.locked.empty());
}

// A copy that another run is writing is not touched, nor is its script.
TEST_F(UpdateFile, ACopyAnotherRunHoldsIsLeftToIt) {
    tree.addFile(script, oldText);
    tree.addFile(copy, "the other run's half");
    tree.heldByAnotherRun.insert(copy);
    updateFile(run(), script);
    EXPECT_EQ(tree.printed, updating + "Failed to update ship.py: another run is updating it\n");
    EXPECT_EQ(tree.files.at(script), oldText);
    EXPECT_EQ(tree.files.at(copy), "the other run's half");
}

// An edit saved while the copy was written wins over the copy.
TEST_F(UpdateFile, AScriptChangedMeanwhileKeepsTheChange) {
    tree.addFile(script, oldText);
    tree.meanwhile["closeCopy"] = [this] { tree.files[script] = "edited meanwhile\n"; };
    updateFile(run(), script);
    EXPECT_EQ(tree.printed, updating + changed +
                                "Failed to update ship.py: it was changed while it was being "
                                "updated\n");
    EXPECT_EQ(tree.files.at(script), "edited meanwhile\n");
    EXPECT_FALSE(tree.files.contains(copy));
}

// A copy that another program cut short, or wrote into, after it was
// closed does not take the script's place, and goes.
TEST_F(UpdateFile, ACopyChangedAfterItsCloseIsNotPublished) {
    const struct {
        const char* name;
        void (*change)(std::string& copied);
        const char* reason;
    } changes[] = {
        {"cut to nothing", [](std::string& copied) { copied.clear(); },
         "was cut short while it was being written"},
        {"cut by a byte", [](std::string& copied) { copied.pop_back(); },
         "was cut short while it was being written"},
        {"a byte made zero", [](std::string& copied) { copied[3] = '\0'; },
         "was changed while it was being written"},
        {"a byte added", [](std::string& copied) { copied += '\n'; },
         "was changed while it was being written"},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        tree = MemoryFileSystem{};
        tree.addFile(script, oldText);
        tree.meanwhile["checkWritten"] = [this, &change] { change.change(tree.files.at(copy)); };
        updateFile(run(), script);
        EXPECT_EQ(tree.printed, updating + changed + "Failed to update ship.py: " + copy + " " +
                                    change.reason + "\n");
        EXPECT_EQ(tree.files.at(script), oldText);
        EXPECT_FALSE(tree.files.contains(copy));
        EXPECT_TRUE(tree.locked.empty());
    }
}

// The file the reports go to is neither read as a script nor replaced.
TEST_F(UpdateFile, TheRunsOwnReportFileIsSkipped) {
    tree.addFile(script, oldText);
    tree.reportsFile = script;
    updateFile(run(), script);
    EXPECT_EQ(tree.printed, "Skipped ship.py: this run's reports are written to it\n");
    EXPECT_EQ(tree.files.at(script), oldText);
    EXPECT_FALSE(tree.files.contains(copy));
}

// UTF-16 text is left byte for byte as it is, and no copy is made for it; a
// UTF-8 byte-order mark is text like any other.
TEST_F(UpdateFile, AUtf16ScriptIsLeftAsItIs) {
    const std::string skipped = "Skipped ship.py: the file is UTF-16 text\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string printed;
        std::string after;
    } cases[] = {
        {"UTF-16 LE", utf16(oldText, false), skipped, utf16(oldText, false)},
        {"UTF-16 BE", utf16(oldText, true), skipped, utf16(oldText, true)},
        {"the mark alone", utf16("", false), skipped, utf16("", false)},
        {"UTF-8 with its mark", "\xEF\xBB\xBF# ship\n" + oldText, updating + changed,
         copiedLines({"\xEF\xBB\xBF# ship", "Hull.SetMaxCondition(10.000000)", "x = 1"})},
        {"a byte of the mark alone", "\xFF", updating, copiedLines({"\xFF"})},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        tree = MemoryFileSystem{};
        tree.addFile(script, row.bytes);
        updateFile(run(), script);
        EXPECT_EQ(tree.printed, row.printed);
        EXPECT_EQ(tree.files.at(script), row.after);
        EXPECT_EQ(tree.calls.contains("createCopy"), row.printed != skipped);
        EXPECT_FALSE(tree.files.contains(copy));
        EXPECT_TRUE(tree.openFiles.empty());
    }
}

// Each script's reports are handed on whole once it is done with.
TEST_F(UpdateFile, FlushesTheReportsOfEachScript) {
    tree.addFile(script, oldText);
    tree.addFile("other.py", "x = 1\n");
    updateFile(run(), script);
    updateFile(run(), "other.py");
    EXPECT_EQ(tree.flushedAt,
              (std::vector<std::size_t>{(updating + changed).size(), tree.printed.size()}));
}

TEST_F(UpdateFile, AReadOnlyScriptKeepsItsFinishedCopyBesideIt) {
    tree.addFile(script, oldText);
    tree.readOnly.insert(script);
    updateFile(run(), script);
    EXPECT_EQ(tree.printed, updating + changed +
                                "Failed to update ship.py: the file is read-only; the finished "
                                "copy stays beside it as ship.py.tessam.tempfile\n");
    EXPECT_EQ(tree.files.at(script), oldText);
    EXPECT_EQ(tree.files.at(copy), copiedLines({"Hull.SetMaxCondition(10.000000)", "x = 1"}));
    EXPECT_TRUE(tree.openFiles.empty());
}

// Whatever stands in the copy's way and was not made by the update stays.
TEST_F(UpdateFile, ACopyPathInTheWayIsLeftAlone) {
    tree.addFile(script, oldText);
    tree.folders.insert(copy);
    updateFile(run(), script);
    EXPECT_EQ(tree.printed, updating + "Failed to update ship.py: " + copy +
                                " is a link or not a regular file\n");
    EXPECT_EQ(tree.files.at(script), oldText);
    EXPECT_TRUE(tree.folders.contains(copy));
}

// The account a preview would keep, as the update tells it.
class RecordedAccount final : public RunObserver {
public:
    int earlierPasses = 0;
    std::string begun;
    ScriptOutcome outcome{-1, -1};
    int failures = 0;

    int scriptBegun(const std::string& path) override {
        begun = path;
        return earlierPasses;
    }
    void scriptUpdated(const std::string&, const ScriptOutcome& updated) override {
        outcome = updated;
    }
    void failureReported() override { ++failures; }
};

TEST_F(UpdateFile, TellsItsAccountWhatBecameOfTheScript) {
    RecordedAccount accounted;
    const tessam::Run operations{tree, tree, accounted, tree};

    // After one earlier pass, the lines are read as that pass left them.
    accounted.earlierPasses = 1;
    tree.addFile(script, "Hull.SetMaxCondition(5)\nHull.SetMaxCondition(x)\n");
    updateFile(operations, script);
    EXPECT_EQ(accounted.begun, script);
    EXPECT_EQ(tree.printed, updating +
                                "Changed SetMaxCondition of Hull from 10.000000 to 20.000000\n" +
                                "Skipped SetMaxCondition of Hull: \"x\" is not a number\n");
    EXPECT_EQ(tree.files.at(script),
              copiedLines({"Hull.SetMaxCondition(20.000000)", "Hull.SetMaxCondition(x)"}));
    EXPECT_EQ(accounted.outcome.changes, 1);
    EXPECT_EQ(accounted.outcome.skips, 1);
    EXPECT_EQ(accounted.failures, 0);

    tree.failing = "replaceScript";
    tree.calls.clear();
    accounted.outcome = {-1, -1};
    updateFile(operations, script);
    EXPECT_EQ(accounted.failures, 1);
    EXPECT_EQ(accounted.outcome.changes, -1);
}

} // namespace
} // namespace tessam
