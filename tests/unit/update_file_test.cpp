#include "rewrite/update_file.h"

#include "memory_file_system.h"
#include "platform/paths.h"
#include "recorded.h"
#include "rewrite/journal_contents.h"
#include "rewrite/run_journal.h"
#include "settings/setting_table.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessam {
namespace {

using testing::injectedFailure;
using testing::MemoryFileSystem;
using testing::Notes;
using testing::sumOf;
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
const std::string newText = copiedLines({"Hull.SetMaxCondition(10.000000)", "x = 1"});
const std::string updating = "Updating ship.py...\n";
const std::string changed = "Changed SetMaxCondition of Hull from 5.000000 to 10.000000\n";
const std::string failed = "Failed to update ship.py: ";
const std::string notPermitted = "Operation not permitted";
const std::string journalFolder = std::string(journalFolderName);

// The account a preview would keep, as the update tells it.
class RecordedAccount final : public RunObserver {
public:
    int earlierPasses = 0;
    std::string begun;
    ScriptOutcome outcome{-1, -1};
    bool updated = false;
    bool leftAlone = false;
    int failures = 0;

    int scriptBegun(const std::string& path) override {
        begun = path;
        return earlierPasses;
    }
    void scriptUpdated(const std::string&, const ScriptOutcome& done) override {
        outcome = done;
        updated = true;
    }
    void scriptLeftAlone(const std::string&, const ScriptOutcome& kept) override {
        outcome = kept;
        leftAlone = true;
    }
    void failureReported() override { ++failures; }
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
        ++count;
    }
    return count;
}

int callsOf(const MemoryFileSystem& tree, const std::string& operation) {
    auto found = tree.calls.find(operation);
    return found == tree.calls.end() ? 0 : found->second;
}

// One update of the script, which holds `text` before it.
struct UpdateCase {
    std::string name;
    std::string text = oldText;
    // What else stands in the tree, and what fails or is done meanwhile.
    std::function<void(MemoryFileSystem&)> arrange = [](MemoryFileSystem&) {};
    std::string printed;
    // What the script holds afterwards, by whatever name leads to it.
    std::string after;
    // Whether the copy took the script's place.
    bool replaced = false;
    // The file at the copy's name afterwards; none: no file stands there.
    std::optional<std::string> copyLeft = std::nullopt;
    // How many times the run has scaled the script already.
    int earlierPasses = 0;
    // What the case looks at besides.
    std::function<void(const MemoryFileSystem&)> also = [](const MemoryFileSystem&) {};
};

auto copiesMade(int count) {
    return [count](const MemoryFileSystem& tree) { EXPECT_EQ(callsOf(tree, "createCopy"), count); };
}

// The tree hands a script on in pieces of 7 bytes: the first read, the look
// before the copy (reads 2 to 4, up to the rewritten first line), then the
// copy from the start again (reads 5 to 8 for that line).
struct FailingStep {
    const char* operation;
    int call;
    // Whether the line's report was printed before the step failed.
    bool reported;
};

const FailingStep failingSteps[] = {
    {"openScript", 1, false},   {"createCopy", 1, false},   {"readScript", 1, false},
    {"readScript", 9, true},    {"writeCopy", 1, true},     {"writeCopy", 2, true},
    {"applyMetadata", 1, true}, {"closeCopy", 1, true},     {"checkUnchanged", 1, true},
    {"checkWritten", 1, true},  {"replaceScript", 1, true}, {"rewindScript", 1, false},
};

// What another program does to the closed copy before it is checked.
struct CopyChange {
    const char* name;
    void (*change)(std::string& copied);
    const char* reason;
};

const CopyChange copyChanges[] = {
    {"truncated to nothing", [](std::string& copied) { copied.clear(); },
     "was cut short while it was being written"},
    {"truncated by a byte", [](std::string& copied) { copied.pop_back(); },
     "was cut short while it was being written"},
    {"a byte made zero", [](std::string& copied) { copied[3] = '\0'; },
     "was changed while it was being written"},
    {"a byte added", [](std::string& copied) { copied += '\n'; },
     "was changed while it was being written"},
};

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

std::vector<UpdateCase> updateCases() {
    const std::string unchanged = copiedLines({"import App"});
    const std::string leftover = "half a copy from a run that was killed\n";
    const std::string real = "ships" + std::string(1, platform::pathSeparator) + "real.py";
    const std::string edited = copiedLines({"Hull.SetMaxCondition(5)"});
    const std::string noLineChanges = "x = 1\nHull.SetMaxCondition(x)";
    const std::string skippedX = "Skipped SetMaxCondition of Hull: \"x\" is not a number\n";
    auto noReplacementTried = [](const MemoryFileSystem& tree) {
        EXPECT_EQ(callsOf(tree, "replaceScript"), 0);
    };
    // The first read is held; the look's next one fails, the copy's does not.
    auto lookCutShort = [](MemoryFileSystem& tree) {
        tree.failing = "readScript";
        tree.failingCall = 2;
    };

    std::vector<UpdateCase> cases = {
        {.name = "a call to scale",
         .printed = updating + changed,
         .after = newText,
         .replaced = true},
        {.name = "a leftover copy, taken up",
         .arrange =
             [](MemoryFileSystem& tree) {
                 tree.addFile(copy, "half a copy from a run that was killed\nHull.Set");
             },
         .printed = updating + changed,
         .after = newText,
         .replaced = true},
        {.name = "after an earlier pass, the lines as that pass left them",
         .text = "Hull.SetMaxCondition(5)\nHull.SetMaxCondition(x)\n",
         .printed = updating + "Changed SetMaxCondition of Hull from 10.000000 to 20.000000\n" +
                    "Skipped SetMaxCondition of Hull: \"x\" is not a number\n",
         .after = copiedLines({"Hull.SetMaxCondition(20.000000)", "Hull.SetMaxCondition(x)"}),
         .replaced = true,
         .earlierPasses = 1},
        // A copy that cannot be removed after a failure stays, and the line
        // says so.
        {.name = "a copy that cannot be removed",
         .arrange =
             [](MemoryFileSystem& tree) {
                 tree.failing = "replaceScript";
                 tree.refusing["removeCopy"] = notPermitted;
             },
         .printed = updating + changed + failed + injectedFailure("replaceScript") + "; its copy " +
                    copy + " could not be removed: Operation not permitted\n",
         .after = oldText,
         .copyLeft = newText},
        // A copy that another run is writing is not touched, nor is its script.
        {.name = "a copy another run holds",
         .arrange =
             [](MemoryFileSystem& tree) {
                 tree.addFile(copy, "the other run's half");
                 tree.heldByAnotherRun.insert(copy);
             },
         .printed = updating + failed + "another run is updating it\n",
         .after = oldText,
         .copyLeft = "the other run's half"},
        // An edit saved while the copy was written wins over the copy.
        {.name = "an edit saved while the copy was written",
         .arrange =
             [](MemoryFileSystem& tree) {
                 tree.meanwhile["closeCopy"] = [&tree] {
                     tree.files[script] = "edited meanwhile\n";
                 };
             },
         .printed = updating + changed + failed + "it was changed while it was being updated\n",
         .after = "edited meanwhile\n"},
        // The Skipped lines of a script that needs no change come from a
        // second reading; an edit that lands between the two readings is
        // kept, not hidden.
        {.name = "an edit between the look and its reports",
         .text = copiedLines({"Hull.SetMaxCondition(x)", "x = 1"}),
         .arrange =
             [edited](MemoryFileSystem& tree) {
                 tree.meanwhile["rewindScript"] = [&tree, edited] { tree.files[script] = edited; };
             },
         .printed = updating + failed + "it was changed while it was being updated\n",
         .after = edited},
        // The file the reports go to is neither read as a script nor replaced.
        {.name = "the run's own report file",
         .arrange = [](MemoryFileSystem& tree) { tree.reportsFile = script; },
         .printed = "Skipped ship.py: this run's reports are written to it\n",
         .after = oldText},
        {.name = "a read-only script, its finished copy beside it",
         .arrange = [](MemoryFileSystem& tree) { tree.readOnly.insert(script); },
         .printed = updating + changed + failed +
                    "the file is read-only; the finished copy stays beside it as "
                    "ship.py.tessam.tempfile\n",
         .after = oldText,
         .copyLeft = newText},
        // Whatever stands in the copy's way and was not made by the update
        // stays.
        {.name = "a folder at the copy's name",
         .arrange = [](MemoryFileSystem& tree) { tree.folders.insert(copy); },
         .printed = updating + failed + copy + " is a link or not a regular file\n",
         .after = oldText},
        // A look cut short by a read that failed leaves the script to the
        // copy; a copy that then changes no line's text does not take the
        // script's place.
        {.name = "a look cut short, then a copy that changes no line",
         .text = noLineChanges,
         .arrange = lookCutShort,
         .printed = updating + skippedX,
         .after = noLineChanges,
         .also = copiesMade(1)},
        {.name = "a copy that changes no line and cannot be removed",
         .text = noLineChanges,
         .arrange =
             [lookCutShort](MemoryFileSystem& tree) {
                 lookCutShort(tree);
                 tree.refusing["removeCopy"] = notPermitted;
             },
         .printed = updating + skippedX + failed + "its copy " + copy +
                    " could not be removed: Operation not permitted\n",
         .after = noLineChanges,
         .copyLeft = copiedLines({"x = 1", "Hull.SetMaxCondition(x)"})},
        // What a script that needs no change keeps: its links, its second
        // names, its read-only bit, all with no failure.
        {.name = "a link to a script that needs no change",
         .text = unchanged,
         .arrange =
             [unchanged, real](MemoryFileSystem& tree) {
                 tree.files.erase(script);
                 tree.folders.insert("ships");
                 tree.addFile(real, unchanged);
                 tree.links[script] = real;
             },
         .printed = updating,
         .after = unchanged,
         .also = copiesMade(0)},
        {.name = "a script that needs no change, with a hard link",
         .text = unchanged,
         .arrange = [](MemoryFileSystem& tree) { tree.addSecondName(script, "twice.txt"); },
         .printed = updating,
         .after = unchanged,
         .also =
             [](const MemoryFileSystem& tree) {
                 EXPECT_EQ(tree.linksOf(script), 2u);
                 EXPECT_EQ(callsOf(tree, "createCopy"), 0);
             }},
        {.name = "a read-only script that needs no change",
         .text = unchanged,
         .arrange = [](MemoryFileSystem& tree) { tree.readOnly.insert(script); },
         .printed = updating,
         .after = unchanged,
         .also = copiesMade(0)},
        // A leftover copy beside a script that needs no change is met as a
        // copy's creation meets it, then removed; one it may not take stays
        // as it was.
        {.name = "a leftover of the user's own beside a script that needs no change",
         .text = unchanged,
         .arrange = [leftover](MemoryFileSystem& tree) { tree.addFile(copy, leftover); },
         .printed = updating,
         .after = unchanged,
         .also = noReplacementTried},
        {.name = "a leftover another run is writing, beside a script that needs no change",
         .text = unchanged,
         .arrange =
             [leftover](MemoryFileSystem& tree) {
                 tree.addFile(copy, leftover);
                 tree.heldByAnotherRun.insert(copy);
             },
         .printed = updating + failed + "another run is updating it\n",
         .after = unchanged,
         // Not even emptied.
         .copyLeft = leftover,
         .also = noReplacementTried},
        {.name = "a leftover that cannot be removed, beside a script that needs no change",
         .text = unchanged,
         .arrange =
             [leftover](MemoryFileSystem& tree) {
                 tree.addFile(copy, leftover);
                 tree.refusing["removeCopy"] = notPermitted;
             },
         .printed = updating + failed + "its copy " + copy +
                    " could not be removed: Operation not permitted\n",
         .after = unchanged,
         // Emptied, as a copy's creation empties it.
         .copyLeft = "",
         .also = noReplacementTried},
    };

    // Whichever step fails, the script keeps its bytes and one line says why.
    for (const FailingStep& step : failingSteps) {
        cases.push_back({.name = std::string(step.operation) + " failing at its call " +
                                 std::to_string(step.call),
                         .arrange =
                             [step](MemoryFileSystem& tree) {
                                 tree.failing = step.operation;
                                 tree.failingCall = step.call;
                             },
                         .printed = updating + (step.reported ? changed : "") + failed +
                                    injectedFailure(step.operation) + "\n",
                         .after = oldText});
    }

    // A copy that another program truncated, or wrote into, after it was
    // closed does not take the script's place, and goes.
    for (const CopyChange& change : copyChanges) {
        cases.push_back({.name = std::string("a closed copy ") + change.name,
                         .arrange =
                             [change](MemoryFileSystem& tree) {
                                 tree.meanwhile["checkWritten"] = [&tree, change] {
                                     change.change(tree.files.at(copy));
                                 };
                             },
                         .printed = updating + changed + failed + copy + " " + change.reason + "\n",
                         .after = oldText});
    }

    // UTF-16 text is left byte for byte as it is, and no copy is made for
    // it; a UTF-8 byte-order mark is text like any other.
    const std::string utf16Skipped = "Skipped ship.py: the file is UTF-16 text\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string printed;
        std::string after;
    } encodings[] = {
        {"UTF-16 LE", utf16(oldText, false), utf16Skipped, utf16(oldText, false)},
        {"UTF-16 BE", utf16(oldText, true), utf16Skipped, utf16(oldText, true)},
        {"the UTF-16 mark alone", utf16("", false), utf16Skipped, utf16("", false)},
        {"UTF-8 with its mark", "\xEF\xBB\xBF# ship\n" + oldText, updating + changed,
         copiedLines({"\xEF\xBB\xBF# ship", "Hull.SetMaxCondition(10.000000)", "x = 1"})},
        {"a byte of the mark alone", "\xFF", updating, "\xFF"},
    };
    for (const auto& encoding : encodings) {
        const bool rewritten = encoding.after != encoding.bytes;
        cases.push_back({.name = encoding.name,
                         .text = encoding.bytes,
                         .printed = encoding.printed,
                         .after = encoding.after,
                         .replaced = rewritten,
                         .also = copiesMade(rewritten ? 1 : 0)});
    }

    for (const LookCase& look : lookCases) {
        const bool rewritten = look.after != look.text;
        cases.push_back({.name = look.name,
                         .text = look.text,
                         .printed = updating + look.reports,
                         .after = look.after,
                         .replaced = rewritten,
                         .also = copiesMade(rewritten ? 1 : 0)});
    }
    return cases;
}

// Everything but the script, its copy and the journal.
void expectRestAsItWas(const MemoryFileSystem& before, const MemoryFileSystem& tree,
                       const std::string& scriptFile) {
    const std::string inJournal = journalFolder + platform::pathSeparator;
    for (const auto& [path, bytes] : tree.files) {
        if (path == scriptFile || path == copy || path.starts_with(inJournal)) {
            continue;
        }
        auto was = before.files.find(path);
        if (was == before.files.end()) {
            ADD_FAILURE() << path << " was made";
        } else {
            EXPECT_EQ(bytes, was->second) << path;
        }
    }
    for (const auto& [path, bytes] : before.files) {
        EXPECT_TRUE(path == scriptFile || path == copy || tree.files.contains(path))
            << path << " is gone";
    }
    std::set<std::string> folders = tree.folders;
    folders.erase(journalFolder);
    EXPECT_EQ(folders, before.folders);
    EXPECT_EQ(tree.links, before.links);
    EXPECT_EQ(tree.readOnly, before.readOnly);
}

// The journal holds the old file of a script that was replaced, under a
// record that names it with what was read and written, and nothing else;
// it is released, its lock with it.
void expectJournal(const MemoryFileSystem& tree, const UpdateCase& row, bool keeping) {
    std::set<std::string> names;
    const std::string inJournal = journalFolder + platform::pathSeparator;
    for (const auto& [path, bytes] : tree.files) {
        if (path.starts_with(inJournal)) {
            names.insert(path.substr(inJournal.size()));
        }
    }
    EXPECT_TRUE(tree.openJournals.empty());
    if (!keeping) {
        EXPECT_FALSE(tree.folders.contains(journalFolder));
        EXPECT_TRUE(names.empty());
        return;
    }
    if (!row.replaced) {
        names.erase(".gitignore");
        names.erase("lock");
        EXPECT_TRUE(names.empty()) << *names.begin();
        return;
    }
    const std::string kept = keptName(1, 1);
    EXPECT_EQ(names, (std::set<std::string>{".gitignore", kept, "lock", recordName(1)}));
    if (!names.contains(recordName(1)) || !names.contains(kept)) {
        return;
    }
    EXPECT_EQ(tree.files.at(inJournal + kept), row.text);
    std::string error;
    const std::optional<RunRecord> record =
        parseRecord(tree.files.at(inJournal + recordName(1)), error);
    ASSERT_TRUE(record) << error;
    ASSERT_EQ(record->scripts.size(), 1u);
    EXPECT_EQ(record->scripts[0].path, script);
    EXPECT_EQ(record->scripts[0].kept, kept);
    EXPECT_EQ(record->scripts[0].size, row.text.size());
    EXPECT_EQ(record->scripts[0].read, sumOf(row.text));
    EXPECT_EQ(record->scripts[0].written, sumOf(row.after));
}

// The script holds what the row says, byte for byte, and the rest of the
// tree what it held.
void expectScript(const MemoryFileSystem& before, const MemoryFileSystem& tree,
                  const UpdateCase& row) {
    const std::string scriptFile = tree.resolved(script);
    auto now = tree.files.find(scriptFile);
    ASSERT_NE(now, tree.files.end()) << "the script is gone";
    EXPECT_EQ(now->second, row.after);
    expectRestAsItWas(before, tree, scriptFile);
    EXPECT_EQ(tree.replaced,
              row.replaced ? std::vector<std::string>{scriptFile} : std::vector<std::string>{});
}

// Nothing stands at the copy's name but what stood there before, or what
// the failure line names.
void expectCopy(const MemoryFileSystem& before, const MemoryFileSystem& tree,
                const UpdateCase& row) {
    auto copied = tree.files.find(copy);
    if (row.copyLeft) {
        ASSERT_NE(copied, tree.files.end()) << "no copy left";
        EXPECT_EQ(copied->second, *row.copyLeft);
    } else {
        EXPECT_EQ(copied, tree.files.end()) << "a copy left";
    }
    auto was = before.files.find(copy);
    if (copied != tree.files.end() &&
        (was == before.files.end() || copied->second != was->second)) {
        EXPECT_EQ(occurrences(row.printed, failed), 1u);
        EXPECT_NE(row.printed.find(copy), std::string::npos);
    }
}

// No file open, no lock held, none released before its copy was removed or
// renamed, and the reports handed on once, whole.
void expectReleased(const MemoryFileSystem& tree) {
    EXPECT_TRUE(tree.openFiles.empty());
    EXPECT_TRUE(tree.locked.empty());
    EXPECT_TRUE(tree.unlockedSteps.empty());
    EXPECT_EQ(tree.flushedAt, std::vector<std::size_t>{tree.printed.size()});
}

// The account hears of each failure line, and of what became of a script
// that did not fail, with its reports counted.
void expectAccount(const MemoryFileSystem& tree, const RecordedAccount& account,
                   const UpdateCase& row) {
    const int failures = static_cast<int>(occurrences(tree.printed, failed));
    const bool skippedWhole = tree.printed.starts_with("Skipped " + script + ": ");
    EXPECT_EQ(account.begun, skippedWhole ? "" : script);
    EXPECT_EQ(account.failures, failures);
    EXPECT_EQ(account.updated, row.replaced);
    EXPECT_EQ(account.leftAlone, !row.replaced && failures == 0 && !skippedWhole);
    if (account.updated || account.leftAlone) {
        EXPECT_EQ(account.outcome.changes, static_cast<int>(occurrences(tree.printed, "Changed ")));
        EXPECT_EQ(account.outcome.skips, static_cast<int>(occurrences(tree.printed, "Skipped ")));
    } else {
        EXPECT_EQ(account.outcome.changes, -1);
    }
}

class UpdateFile : public ::testing::Test {
protected:
    void SetUp() override { findRuleByOption(settingTable, "-maxcondition")->multiplier = 2; }
    void TearDown() override { settingTable = makeSettingTable(); }

    // Updates the script as the row has it, with its old file kept in the
    // journal of its folder or not, and checks what every update must leave.
    static void update(const UpdateCase& row, bool keeping) {
        MemoryFileSystem tree;
        tree.addFile(script, row.text);
        row.arrange(tree);
        const MemoryFileSystem before = tree;
        RecordedAccount account;
        account.earlierPasses = row.earlierPasses;
        Notes notes;
        RunRecord head;
        head.when = 1797504123;
        head.options = "-maxcondition 2";
        std::optional<RunJournal> journal;
        if (keeping) {
            journal.emplace(tree, notes, head, JournalWrites::records);
            journal->enterRoot(platform::containingFolder(script));
        }
        updateFile({tree, tree, account, tree, journal ? &*journal : nullptr}, script);
        if (journal) {
            journal->finish();
        }

        EXPECT_EQ(tree.printed, row.printed);
        expectScript(before, tree, row);
        expectCopy(before, tree, row);
        expectReleased(tree);
        expectAccount(tree, account, row);
        expectJournal(tree, row, keeping);
        EXPECT_EQ(notes.printed, "");
        row.also(tree);
    }
};

TEST_F(UpdateFile, LeavesTheScriptOldOrNewAndNothingBehind) {
    for (const UpdateCase& row : updateCases()) {
        for (const bool keeping : {false, true}) {
            SCOPED_TRACE(row.name + (keeping ? ", its old file kept" : ""));
            update(row, keeping);
        }
    }
}

} // namespace
} // namespace tessam
