#include "search/search_directory.h"

#include "memory_file_system.h"
#include "platform/paths.h"
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tessam {
namespace {

using testing::injectedFailure;
using testing::MemoryFileSystem;

std::string join(const std::string& folder, const std::string& name) {
    return folder + platform::pathSeparator + name;
}

class SearchDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        findRuleByOption(settingTable, "-speed")->multiplier = 2;
        // The memory tree lists folders before files, each in name order.
        tree.folders = {"mod", join("mod", "python"), join("mod", "sub"),
                        join(join("mod", "sub"), "deeper")};
        tree.addFile(join("mod", "a.py"), "S.SetMaxSpeed(1)\n");
        tree.addFile(join("mod", "notes.txt"), "S.SetMaxSpeed(1)\n");
        tree.addFile(join("mod", "shippy"), "");
        tree.addFile(join(join(join("mod", "sub"), "deeper"), "d.py"), "S.SetMaxSpeed(3)\n");
        tree.addFile(join(join("mod", "sub"), "c.py"), "S.SetMaxSpeed(2)\n");
    }
    void TearDown() override { settingTable = makeSettingTable(); }

    void search() {
        NoAccount noAccount;
        // Where the in-memory tree has "mod": just below its root.
        const NamedPlaces named{platform::pathSeparator + std::string("mod")};
        searchDirectory({tree, tree, noAccount, tree}, "mod", "py", named, true);
    }

    MemoryFileSystem tree;
};

// Depth first, each folder's whole tree before its parent's next entry; a
// folder whose name ends in the extension is searched, not updated.
TEST_F(SearchDirectory, WalksDepthFirstAndUpdatesEveryScript) {
    search();
    const std::string sub = join("mod", "sub");
    const std::string deeper = join(sub, "deeper");
    EXPECT_EQ(tree.printed,
              "Found Directory " + join("mod", "python") + "\n" + "Searching for .py file's in " +
                  join("mod", "python") + "...\n" + "Found Directory " + sub + "\n" +
                  "Searching for .py file's in " + sub + "...\n" + "Found Directory " + deeper +
                  "\n" + "Searching for .py file's in " + deeper + "...\n" + "Found " +
                  join(deeper, "d.py") + "\n" + "Updating " + join(deeper, "d.py") + "...\n" +
                  "Changed SetMaxSpeed of S from 3.000000 to 6.000000\n" + "Found " +
                  join(sub, "c.py") + "\n" + "Updating " + join(sub, "c.py") + "...\n" +
                  "Changed SetMaxSpeed of S from 2.000000 to 4.000000\n" + "Found " +
                  join("mod", "a.py") + "\n" + "Updating " + join("mod", "a.py") + "...\n" +
                  "Changed SetMaxSpeed of S from 1.000000 to 2.000000\n" + "Found " +
                  join("mod", "shippy") + "\n" + "Updating " + join("mod", "shippy") + "...\n");
    EXPECT_EQ(tree.files.at(join("mod", "notes.txt")), "S.SetMaxSpeed(1)\n");
    EXPECT_NE(tree.files.at(join(sub, "c.py")), "S.SetMaxSpeed(2)\n");
}

// A folder that cannot be listed is said so after its "Searching" line, and
// the walk goes on with the next entry of its parent.
TEST_F(SearchDirectory, AFolderThatCannotBeListedIsReported) {
    tree.failing = "listDirectory";
    tree.failingCall = 3; // mod, python, then sub
    search();
    const std::string sub = join("mod", "sub");
    const std::string expectedAfterSub =
        "Searching for .py file's in " + sub + "...\n" + "Failed to search " + sub + ": " +
        injectedFailure("listDirectory") + "\n" + "Found " + join("mod", "a.py") + "\n";
    EXPECT_NE(tree.printed.find(expectedAfterSub), std::string::npos) << tree.printed;
    EXPECT_EQ(tree.files.at(join(sub, "c.py")), "S.SetMaxSpeed(2)\n");
    EXPECT_NE(tree.files.at(join("mod", "a.py")), "S.SetMaxSpeed(1)\n");
}

TEST_F(SearchDirectory, ATargetFolderThatCannotBeListedIsReported) {
    tree.failing = "listDirectory";
    search();
    EXPECT_EQ(tree.printed, "Failed to search mod: " + injectedFailure("listDirectory") + "\n");
}

// One script that fails does not end the walk.
TEST_F(SearchDirectory, AFailedScriptDoesNotStopTheWalk) {
    tree.failing = "replaceScript";
    search();
    const std::string deeper = join(join("mod", "sub"), "deeper");
    EXPECT_NE(tree.printed.find("Failed to update " + join(deeper, "d.py")), std::string::npos);
    EXPECT_EQ(tree.files.at(join(deeper, "d.py")), "S.SetMaxSpeed(3)\n");
    EXPECT_NE(tree.files.at(join(join("mod", "sub"), "c.py")), "S.SetMaxSpeed(2)\n");
    EXPECT_NE(tree.files.at(join("mod", "a.py")), "S.SetMaxSpeed(1)\n");
}

// The folders named are located as the run begins; a target that another
// program swaps for a link before the walk reaches it (a target named after
// another, in a folder others may write in) is not what was named, and the
// walk does not follow it out of the folders named.
TEST_F(SearchDirectory, ATargetSwappedForALinkOutsideMeanwhileIsNotSearched) {
    tree.folders.insert("outside");
    tree.addFile(join("outside", "o.py"), "S.SetMaxSpeed(5)\n");
    tree.meanwhile["holdFolder"] = [this] {
        if (tree.calls["holdFolder"] == 1) {
            tree.links["mod"] = "outside";
        }
    };
    search();
    EXPECT_EQ(tree.printed, "Failed to search mod: it leads outside the folders named\n");
    EXPECT_EQ(tree.files.at(join("outside", "o.py")), "S.SetMaxSpeed(5)\n");
}

// The tool's own journal is passed over without a line, in every letter case
// the file systems take for its name; elsewhere a folder of another case is
// a folder like any other.
TEST_F(SearchDirectory, TheJournalFolderIsPassedOver) {
    for (const char* name : {".tessam", ".TESSAM", ".Tessam"}) {
        SCOPED_TRACE(name);
        tree.printed.clear();
        const std::string journal = join("mod", name);
        tree.folders.insert(journal);
        tree.addFile(join(journal, "j.py"), "S.SetMaxSpeed(9)\n");
        search();
        const bool passedOver = std::string(name) == ".tessam" || platform::namesIgnoreCase;
        EXPECT_EQ(tree.printed.find("Found Directory " + journal) == std::string::npos, passedOver)
            << tree.printed;
        EXPECT_EQ(tree.files.at(join(journal, "j.py")) == "S.SetMaxSpeed(9)\n", passedOver);
        tree.folders.erase(journal);
        tree.files.erase(join(journal, "j.py"));
    }
}

} // namespace
} // namespace tessam
