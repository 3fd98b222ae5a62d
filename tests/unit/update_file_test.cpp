#include "rewrite/update_file.h"

#include "memory_file_system.h"
#include "platform/paths.h"
#include "settings/setting_table.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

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

// The tree hands a script on in pieces of 7 bytes: the first read, the look
// before the copy (reads 2 to 4, up to the rewritten first line), then the
// copy from the start again (reads 5 to 8 for that line).
const FailingStep failingSteps[] = {
    {"openScript", 1, false},   {"createCopy", 1, false},   {"readScript", 1, false},
    {"readScript", 9, true},    {"writeCopy", 1, true},     {"writeCopy", 2, true},
    {"applyMetadata", 1, true}, {"closeCopy", 1, true},     {"checkUnchanged", 1, true},
    {"checkWritten", 1, true},  {"replaceScript", 1, true}, {"rewindScript", 1, false},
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
        {"a byte of the mark alone", "\xFF", updating, "\xFF"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        tree = MemoryFileSystem{};
        tree.addFile(script, row.bytes);
        updateFile(run(), script);
        EXPECT_EQ(tree.printed, row.printed);
        EXPECT_EQ(tree.files.at(script), row.after);
        EXPECT_EQ(tree.calls.contains("createCopy"), row.after != row.bytes);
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
    void scriptLeftAlone(const std::string&, const ScriptOutcome& kept) override {
        outcome = kept;
        leftAlone = true;
    }
    void failureReported() override { ++failures; }
    bool leftAlone = false;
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

// Whether the copy would change a line's text decides whether there is a
// copy at all; a script in which none changes keeps its file, whatever line
// ends a copy would write, and prints what a copy would have printed.
struct LookCase {
    const char* name;
    std::string text;
    // What the script holds afterwards; the text itself when left alone.
    std::string after;
    std::string reports;
};

const std::string platformLineEnd = platform::writesCrLfLineEnds ? "\r\n" : "\n";
const std::string otherLineEnd = platform::writesCrLfLineEnds ? "\n" : "\r\n";
const std::string longLine = "#" + std::string(5999, 'x');

const LookCase lookCases[] = {
    {"no setter call", copiedLines({"import App", "x = 1"}), copiedLines({"import App", "x = 1"}),
     ""},
    {"an empty script", "", "", ""},
    {"a setter whose multiplier is 1", copiedLines({"Hull.SetMaxShields(5)"}),
     copiedLines({"Hull.SetMaxShields(5)"}), ""},
    {"a call that cannot be scaled", copiedLines({"x = 1", "Hull.SetMaxCondition(x)"}),
     copiedLines({"x = 1", "Hull.SetMaxCondition(x)"}),
     "Skipped SetMaxCondition of Hull: \"x\" is not a number\n"},
    {"a rewritten call", copiedLines({"Hull.SetMaxCondition(x)", "Hull.SetMaxCondition(5)"}),
     copiedLines({"Hull.SetMaxCondition(x)", "Hull.SetMaxCondition(10.000000)"}),
     "Skipped SetMaxCondition of Hull: \"x\" is not a number\n" + changed},
    {"a last line without its line end", "x = 1" + platformLineEnd + "y = 2",
     "x = 1" + platformLineEnd + "y = 2", ""},
    {"a line end of the other kind", "x = 1" + otherLineEnd, "x = 1" + otherLineEnd, ""},
    {"a call scaled to its own text, on a last line without its end",
     "x = 1\nHull.SetMaxCondition(0.000000)", "x = 1\nHull.SetMaxCondition(0.000000)",
     "Changed SetMaxCondition of Hull from 0.000000 to 0.000000\n"},
    // Once a line changes, the copy ends every line as copies do.
    {"a changed line, and a last line without its end", "x = 1\r\nHull.SetMaxCondition(5)",
     "x = 1\r\nHull.SetMaxCondition(10.000000)\r\n", changed},
    {"a line over 4095 characters", "H.SetMaxCondition(5)" + longLine + otherLineEnd,
     "H.SetMaxCondition(5)" + longLine + otherLineEnd,
     "Skipped SetMaxCondition of H: the line is longer than 4095 characters\n"},
    {"a line over 4095 characters, and a changed line",
     longLine + otherLineEnd + "Hull.SetMaxCondition(5)" + otherLineEnd,
     // The other kind is CR LF where lines keep their ends.
     longLine + "\r\nHull.SetMaxCondition(10.000000)\r\n", changed},
};

TEST_F(UpdateFile, AScriptWithNoChangedLineKeepsItsFile) {
    for (const LookCase& c : lookCases) {
        SCOPED_TRACE(c.name);
        tree = MemoryFileSystem{};
        RecordedAccount accounted;
        tree.addFile(script, c.text);
        updateFile({tree, tree, accounted, tree}, script);
        const bool leftAlone = c.after == c.text;
        EXPECT_EQ(tree.printed, updating + c.reports);
        EXPECT_EQ(tree.files.at(script), c.after);
        EXPECT_FALSE(tree.files.contains(copy));
        EXPECT_EQ(tree.calls["createCopy"], leftAlone ? 0 : 1);
        EXPECT_EQ(tree.replaced.size(), leftAlone ? 0u : 1u);
        EXPECT_EQ(accounted.leftAlone, leftAlone);
        std::size_t changes = 0;
        for (std::size_t at = 0; (at = c.reports.find("Changed ", at)) != std::string::npos; ++at) {
            ++changes;
        }
        EXPECT_EQ(accounted.outcome.changes, static_cast<int>(changes));
        EXPECT_EQ(accounted.failures, 0);
        EXPECT_TRUE(tree.openFiles.empty());
    }
}

// A look cut short by a read that failed leaves the script to the copy; a
// copy that then changes no line's text does not take the script's place.
TEST_F(UpdateFile, ACopyThatChangesNoLineIsRemovedAndTheScriptKept) {
    RecordedAccount accounted;
    const std::string text = "x = 1\nHull.SetMaxCondition(x)";
    tree.addFile(script, text);
    // The first read is held; the look's next one fails, the copy's does not.
    tree.failing = "readScript";
    tree.failingCall = 2;
    updateFile({tree, tree, accounted, tree}, script);
    EXPECT_EQ(tree.printed, updating + "Skipped SetMaxCondition of Hull: \"x\" is not a number\n");
    EXPECT_EQ(tree.files.at(script), text);
    EXPECT_EQ(tree.calls["createCopy"], 1);
    EXPECT_FALSE(tree.files.contains(copy));
    EXPECT_TRUE(tree.replaced.empty());
    EXPECT_TRUE(accounted.leftAlone);
    EXPECT_EQ(accounted.outcome.skips, 1);
    EXPECT_EQ(accounted.failures, 0);
    EXPECT_TRUE(tree.locked.empty());

    // One that cannot be removed is named.
    tree = MemoryFileSystem{};
    tree.addFile(script, text);
    tree.failing = "readScript";
    tree.failingCall = 2;
    tree.refusing["removeCopy"] = "Operation not permitted";
    updateFile(run(), script);
    EXPECT_EQ(tree.printed, updating + "Skipped SetMaxCondition of Hull: \"x\" is not a number\n" +
                                "Failed to update ship.py: its copy " + copy +
                                " could not be removed: Operation not permitted\n");
    EXPECT_EQ(tree.files.at(script), text);
}

// What a script that needs no change keeps: its links, its second names,
// its read-only bit, all with no failure.
TEST_F(UpdateFile, AScriptThatNeedsNoChangeKeepsWhatAReplacementWouldLose) {
    const std::string text = copiedLines({"import App"});
    const std::string real = "ships" + std::string(1, platform::pathSeparator) + "real.py";
    tree.folders = {"ships"};
    tree.addFile(real, text);
    tree.links[script] = real;
    tree.addFile("twice.py", text);
    tree.addSecondName("twice.py", "twice.txt");
    tree.addFile("locked.py", text);
    tree.readOnly.insert("locked.py");
    for (const std::string& path : {script, std::string("twice.py"), std::string("locked.py")}) {
        updateFile(run(), path);
    }
    EXPECT_EQ(tree.printed, updating + "Updating twice.py...\nUpdating locked.py...\n");
    EXPECT_TRUE(tree.links.contains(script));
    EXPECT_EQ(tree.linksOf("twice.py"), 2u);
    EXPECT_TRUE(tree.readOnly.contains("locked.py"));
    for (const std::string& path :
         {real, std::string("twice.py"), std::string("twice.txt"), std::string("locked.py")}) {
        EXPECT_EQ(tree.files.at(path), text) << path;
    }
    EXPECT_EQ(tree.calls["createCopy"], 0);
}

// A leftover copy beside a script that needs no change is met as a copy's
// creation meets it, then removed; one it may not take stays as it was.
TEST_F(UpdateFile, ALeftoverBesideAScriptThatNeedsNoChangeIsRemoved) {
    const std::string text = copiedLines({"import App"});
    const std::string leftover = "half a copy from a run that was killed\n";
    const struct {
        const char* name;
        std::function<void(MemoryFileSystem&)> arrange;
        std::string failure;    // empty: the leftover goes and nothing fails
        bool leftoverUntouched; // not even emptied, as another run's is not
    } cases[] = {
        {"a leftover of the user's own", [](MemoryFileSystem&) {}, "", false},
        {"one another run is writing", [](MemoryFileSystem& t) { t.heldByAnotherRun.insert(copy); },
         "Failed to update ship.py: another run is updating it\n", true},
        {"one that cannot be removed",
         [](MemoryFileSystem& t) { t.refusing["removeCopy"] = "Operation not permitted"; },
         "Failed to update ship.py: its copy " + copy +
             " could not be removed: Operation not permitted\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree = MemoryFileSystem{};
        tree.addFile(script, text);
        tree.addFile(copy, leftover);
        c.arrange(tree);
        updateFile(run(), script);
        EXPECT_EQ(tree.printed, updating + c.failure);
        EXPECT_EQ(tree.files.at(script), text);
        EXPECT_EQ(tree.files.contains(copy), !c.failure.empty());
        if (c.leftoverUntouched) {
            EXPECT_EQ(tree.files.at(copy), leftover);
        }
        EXPECT_EQ(tree.calls["replaceScript"], 0);
        EXPECT_TRUE(tree.locked.empty());
    }
}

// The Skipped lines of a script that needs no change come from a second
// reading; an edit that lands between the two readings is kept, not hidden.
TEST_F(UpdateFile, AnEditBetweenTheLookAndItsReportsIsKept) {
    tree.addFile(script, copiedLines({"Hull.SetMaxCondition(x)", "x = 1"}));
    const std::string edited = copiedLines({"Hull.SetMaxCondition(5)"});
    tree.meanwhile["rewindScript"] = [&] { tree.files[script] = edited; };
    updateFile(run(), script);
    EXPECT_EQ(tree.printed,
              updating + "Failed to update ship.py: it was changed while it was being updated\n");
    EXPECT_EQ(tree.files.at(script), edited);
    EXPECT_FALSE(tree.files.contains(copy));
}

} // namespace
} // namespace tessam
