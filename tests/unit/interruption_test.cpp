// A run interrupted (Ctrl-C) at each step it takes: the script in hand is
// finished if its copy was complete, or left exactly as it was with one line
// that says so; no script after it is begun; no copy, open file or lock
// stays behind.

#include "app/targets.h"
#include "memory_file_system.h"
#include "platform/paths.h"
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tessam {
namespace {

using testing::MemoryFileSystem;

std::string inMod(const std::string& name) {
    return "mod" + std::string(1, platform::pathSeparator) + name;
}

const std::string oldA = "Hull.SetMaxCondition(5)\n";
const std::string oldB = "Hull.SetMaxCondition(7)\n";

struct InterruptedStep {
    const char* operation;
    int call;
    // How far the first script got.
    enum { notBegun, givenUp, finished } first;
    // Whether a copy was begun: not for a script given up before it.
    bool copyMade;
};

const InterruptedStep interruptedSteps[] = {
    {"listDirectory", 1, InterruptedStep::notBegun, false},
    {"openScript", 1, InterruptedStep::givenUp, false},
    {"createCopy", 1, InterruptedStep::givenUp, true},
    {"readScript", 1, InterruptedStep::givenUp, false},
    // A read of the look before the copy.
    {"readScript", 3, InterruptedStep::givenUp, false},
    // The copy's read that completes the only line (the look before the
    // copy read it with calls 2 to 4): the line is rewritten and written,
    // and the read after it stops the copy.
    {"readScript", 8, InterruptedStep::givenUp, true},
    {"writeCopy", 1, InterruptedStep::givenUp, true},
    {"applyMetadata", 1, InterruptedStep::finished, true},
    {"closeCopy", 1, InterruptedStep::finished, true},
    {"checkUnchanged", 1, InterruptedStep::finished, true},
    {"replaceScript", 1, InterruptedStep::finished, true},
};

class Interruption : public ::testing::Test {
protected:
    void SetUp() override { findRuleByOption(settingTable, "-maxcondition")->multiplier = 2; }
    void TearDown() override { settingTable = makeSettingTable(); }
};

TEST_F(Interruption, AtEachStepLeavesEveryScriptWholeAndBeginsNoOther) {
    for (const InterruptedStep& step : interruptedSteps) {
        SCOPED_TRACE(std::string(step.operation) + " call " + std::to_string(step.call));
        MemoryFileSystem tree;
        tree.folders = {"mod"};
        tree.addFile(inMod("a.py"), oldA);
        tree.addFile(inMod("b.py"), oldB);
        tree.interruptedAt = step.operation;
        tree.interruptedAtCall = step.call;
        NoAccount noAccount;
        updateTargets({tree, tree, noAccount, tree}, {"mod"});

        std::string expected = "Searching for .py file's in mod...\n";
        const std::string updating =
            "Found " + inMod("a.py") + "\nUpdating " + inMod("a.py") + "...\n";
        const std::string changed = "Changed SetMaxCondition of Hull from 5.000000 to 10.000000\n";
        const bool reported = step.first == InterruptedStep::finished ||
                              std::string(step.operation) == "writeCopy" || step.call == 8;
        if (step.first != InterruptedStep::notBegun) {
            expected += updating + (reported ? changed : "");
        }
        if (step.first == InterruptedStep::givenUp) {
            expected += "Failed to update " + inMod("a.py") + ": interrupted\n";
        }
        EXPECT_EQ(tree.printed, expected);
        EXPECT_EQ(tree.status(), 130);
        const std::string newA = platform::writesCrLfLineEnds
                                     ? "Hull.SetMaxCondition(10.000000)\r\n"
                                     : "Hull.SetMaxCondition(10.000000)\n";
        EXPECT_EQ(tree.files.at(inMod("a.py")),
                  step.first == InterruptedStep::finished ? newA : oldA);
        EXPECT_EQ(tree.files.at(inMod("b.py")), oldB);
        EXPECT_EQ(tree.files.size(), 2u);
        EXPECT_EQ(tree.calls["createCopy"], step.copyMade ? 1 : 0);
        EXPECT_TRUE(tree.openFiles.empty());
        EXPECT_TRUE(tree.locked.empty());
    }
}

} // namespace
} // namespace tessam
