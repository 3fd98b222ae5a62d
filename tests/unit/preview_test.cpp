// The preview over the in-memory tree: for each case, what the preview
// prints (its notes, the run's lines and its summary), that it leaves the
// tree exactly as it was, and that the run over the same tree prints the
// same lines but for the notes and the summary.

#include "app/summary.h"
#include "app/targets.h"
#include "case_name.h"
#include "memory_file_system.h"
#include "platform/paths.h"
#include "preview/preview.h"
#include "rewrite/run_journal.h"
#include "settings/setting_table.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tessam {
namespace {

using testing::MemoryFileSystem;
using testing::utf16;

// Paths are written here with '/', and stand in the tree and the reports
// with the platform's separator.
std::string native(std::string text) {
    // Every '/' is replaced in place, so on a platform whose separator is '/' the text comes back
    // unchanged.
    for (char& c : text) {
        if (c == '/') {
            c = platform::pathSeparator;
        }
    }
    return text;
}

// Each line ends in '\n', so the result compares byte for byte with a tree's printed text, which
// ends every line that way.
std::string lines(std::initializer_list<std::string> all) {
    std::string text;
    for (const std::string& line : all) {
        text += native(line) + "\n";
    }
    return text;
}

// The preview's lines without its notes and its summary.
std::string runLinesOf(const std::string& previewed) {
    // The run prints neither the preview's notes nor its closing summary, so dropping lines that
    // begin with those two prefixes must leave exactly what the run prints for the same tree.
    std::istringstream in(previewed);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("Note: ") && !line.starts_with("Preview: ")) {
            text += line + "\n";
        }
    }
    return text;
}

// The scripts a run's lines say it updated: begun ("Updating") in a pass
// that did not fail. Each by the entry it names, its folder's links followed.
std::set<std::string> updatedScripts(const MemoryFileSystem& tree, const std::string& printed) {
    // current holds the script of the open pass. A new "Updating" line or the end of the text
    // closes it into the set, and a matching failure line empties it first, so a failed script is
    // never added. For example, from "Updating mod/a.py..." the 9-character prefix and the 3-dot
    // suffix are cut, leaving substr(9, 20 - 9 - 3), which is "mod/a.py".
    std::set<std::string> updated;
    std::istringstream in(printed);
    const std::string updating = "Updating ";
    std::string current;
    auto passEnds = [&] {
        if (!current.empty()) {
            // The folder part is resolved through the tree's links and the last name is kept as
            // written, so a script reached through a folder link is counted under the entry it
            // really names.
            const std::size_t last = current.rfind(platform::pathSeparator);
            updated.insert(last == std::string::npos
                               ? current
                               : tree.resolved(current.substr(0, last)) + current.substr(last));
        }
        current.clear();
    };
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(updating) && line.ends_with("...")) {
            passEnds();
            current = line.substr(updating.size(), line.size() - updating.size() - 3);
        } else if (line.starts_with("Failed to update " + current + ": ")) {
            current.clear();
        }
    }
    // The last pass has no later "Updating" line to close it, so it is closed here.
    passEnds();
    return updated;
}

// 5000 characters is past the 4095-character line limit that the expected "Skipped ... longer than
// 4095 characters" lines rely on.
const std::string longLine(5000, 'x');
// Owner ids: root, and an id the cases use for a user other than the one running.
constexpr std::uint32_t root = 0;
constexpr std::uint32_t otherUser = 2000;

// tree builds the starting tree, targets are passed to updateTargets as they stand (so callers
// write them in native form), and printed is the preview's whole expected output, notes and
// summary included.
struct PreviewCase {
    const char* name;
    std::function<void(MemoryFileSystem&)> tree;
    std::vector<std::string> targets;
    std::string printed;
    // Owners, sticky folders, flags and folder rights, which Windows has not.
    bool posixOnly = false;
};

// Two scripts at two depths; b.py's call is on its second line, so the rewrite has to find calls
// below the first line.
void twoScripts(MemoryFileSystem& tree) {
    tree.folders = {"mod", native("mod/sub")};
    tree.addFile(native("mod/a.py"), "Hull.SetMaxCondition(5)\n");
    tree.addFile(native("mod/sub/b.py"), "x = 1\nHull.SetMaxCondition(7)\n");
}

// The smallest tree: one script whose call doubles from 5 to 10.
void oneScript(MemoryFileSystem& tree) {
    tree.folders = {"mod"};
    tree.addFile(native("mod/a.py"), "Hull.SetMaxCondition(5)\n");
}

// A sticky folder owned by root, so an entry in it that belongs to another user may not be removed
// or replaced.
void stickyFolderOfRoot(MemoryFileSystem& tree) {
    tree.sticky.insert("mod");
    tree.owners["mod"] = root;
}

// A leftover copy under the ".tessam.tempfile" name the run gives its copies, owned by root, so a
// run by anyone else has to refuse it.
void rootsLeftover(MemoryFileSystem& tree) {
    tree.addFile(native("mod/a.py.tessam.tempfile"), "half a copy\n");
    tree.owners[native("mod/a.py.tessam.tempfile")] = root;
}

// A folder beside the mod, with a script of its own.
void withOutside(MemoryFileSystem& tree) {
    oneScript(tree);
    tree.folders.insert("outside");
    tree.addFile(native("outside/o.py"), "Hull.SetMaxCondition(3)\n");
}

// The exact line the walk prints when a folder link leads out of every folder named.
std::string outsideSkipped(const std::string& folder) {
    return "Skipped Directory " + folder + ": it leads outside the folders named";
}

// A script in `other` whose file is also the leftover copy beside mod/x.py:
// once the run has replaced other/o.py, that file has the one name left.
void leftoverNamedInOther(MemoryFileSystem& tree) {
    tree.folders = {"mod", "other"};
    tree.addFile(native("other/o.py"), "Hull.SetMaxCondition(100)\n");
    tree.addFile(native("mod/x.py"), "Hull.SetMaxCondition(7)\n");
    // With the leftover a second name of other/o.py, whether it is refused depends on whether
    // other/o.py was already replaced when mod/x.py is reached; the two cases built on this tree
    // name the folders in both orders.
    tree.addSecondName(native("other/o.py"), native("mod/x.py.tessam.tempfile"));
}

// mod/b.py, whose file is also the leftover copy beside mod/a.py, which the
// walk meets first.
void leftoverNamedLater(MemoryFileSystem& tree) {
    // a.py comes first in the walk, so its leftover is still the second name of b.py when it is
    // met.
    oneScript(tree);
    tree.addFile(native("mod/b.py"), "Hull.SetMaxCondition(7)\n");
    tree.addSecondName(native("mod/b.py"), native("mod/a.py.tessam.tempfile"));
}

// Lines shared by many cases; the doubling from 5 to 10 comes from the multiplier of 2 that SetUp
// puts on the -maxcondition rule.
const std::string updatingA = "Updating mod/a.py...";
const std::string changedA = "Changed SetMaxCondition of Hull from 5.000000 to 10.000000";
const std::string copyOfAnotherUser =
    "Failed to update mod/a.py: its copy mod/a.py.tessam.tempfile belongs to another user";
const std::string skippedX = "Skipped SetMaxCondition of Hull: \"x\" is not a number";
const std::string secondNameRefused =
    "Failed to update mod/a.py: mod/a.py.tessam.tempfile is a link or not a regular file";
const std::string changedB = "Changed SetMaxCondition of Hull from 7.000000 to 14.000000";

// Each row is run through the preview and through the run on separate copies of one tree; the run
// must print these lines without the notes and the summary.
const PreviewCase previewCases[] = {
    {"a tree of two scripts",
     twoScripts,
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found Directory mod/sub",
            "Searching for .py file's in mod/sub...", "Found mod/sub/b.py",
            "Updating mod/sub/b.py...",
            "Changed SetMaxCondition of Hull from 7.000000 to 14.000000", "Found mod/a.py",
            updatingA, changedA,
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"targets missing, named directly and not scripts",
     twoScripts,
     {"nothere", native("mod/a.py"), native("mod/sub")},
     lines({"The File or Directory (nothere) dosen't exist.", updatingA, changedA,
            "Searching for .py file's in mod/sub...", "Found mod/sub/b.py",
            "Updating mod/sub/b.py...",
            "Changed SetMaxCondition of Hull from 7.000000 to 14.000000",
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures, 1 target not "
            "found; nothing was written."})},
    {"a leftover copy is noted once, and reused",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         // The first pass takes over the leftover's name for its copy and replaces a.py with it,
         // so the second pass finds no leftover, notes the script as scaled twice instead, and
         // reads the 10 the first pass left.
         tree.addFile(native("mod/a.py.tessam.tempfile"), "half a copy\n");
     },
     {"mod", "mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, changedA,
            "Searching for .py file's in mod...", "Found mod/a.py",
            "Note: mod/a.py would be scaled twice", updatingA,
            "Changed SetMaxCondition of Hull from 10.000000 to 20.000000",
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    // Nothing in it is scaled, so a second pass scales nothing twice.
    {"a script that needs no change keeps its file, and its leftover goes",
     [](MemoryFileSystem& tree) {
         tree.folders = {"mod"};
         // Its lines end as the platform writes them, so the copy would
         // repeat its bytes.
         const std::string end = platform::writesCrLfLineEnds ? "\r\n" : "\n";
         tree.addFile(native("mod/a.py"), "x = 1" + end + "Hull.SetMaxCondition(x)" + end);
         // The second pass gives no leftover note, so the first pass removes the leftover even
         // though the script keeps its file.
         tree.addFile(native("mod/a.py.tessam.tempfile"), "half a copy\n");
     },
     {"mod", "mod"},
     lines(
         {"Searching for .py file's in mod...", "Found mod/a.py",
          "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, skippedX,
          "Searching for .py file's in mod...", "Found mod/a.py", updatingA, skippedX,
          "Preview: no changes in 2 scripts, 2 skipped calls, no failures; nothing was written."})},
    {"a folder named twice is scaled twice, and noted once",
     oneScript,
     {"mod", "mod", "mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Searching for .py file's in mod...", "Found mod/a.py",
            "Note: mod/a.py would be scaled twice", updatingA,
            "Changed SetMaxCondition of Hull from 10.000000 to 20.000000",
            "Searching for .py file's in mod...", "Found mod/a.py", updatingA,
            "Changed SetMaxCondition of Hull from 20.000000 to 40.000000",
            "Preview: 3 changes in 3 of 3 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"a script reached through a link is read as the run has left it",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         // b.py is a link to a.py, so it is read after the run has doubled a.py: 10 becomes 20,
         // and the preview notes the second scaling.
         tree.links[native("mod/b.py")] = "a.py";
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found mod/b.py", "Note: mod/b.py would be scaled twice", "Updating mod/b.py...",
            "Changed SetMaxCondition of Hull from 10.000000 to 20.000000",
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"a folder link back to the mod is not searched again",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         // "." leads straight back to mod, which the walk is already searching.
         tree.links[native("mod/loop")] = ".";
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found Directory mod/loop", "Skipped Directory mod/loop: it leads back to mod",
            "Preview: 1 change in 1 of 1 script, no skipped calls, no failures; nothing was "
            "written."})},
    {"a second path to a folder reaches its scripts a second time",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.folders.insert("other");
         // other/mod reaches mod by a second path; it is no loop, so its script is found again and
         // scaled a second time.
         tree.links[native("other/mod")] = native("../mod");
     },
     {"mod", "other"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Searching for .py file's in other...", "Found Directory other/mod",
            "Searching for .py file's in other/mod...", "Found other/mod/a.py",
            "Note: other/mod/a.py would be scaled twice", "Updating other/mod/a.py...",
            "Changed SetMaxCondition of Hull from 10.000000 to 20.000000",
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"a folder link out of the mod is not entered, and a script named through it is updated",
     [](MemoryFileSystem& tree) {
         withOutside(tree);
         // The walk does not enter mod/out, but mod/out/o.py named as a target is updated, so a
         // named script is allowed even through a link that leads outside.
         tree.links[native("mod/out")] = native("../outside");
     },
     {"mod", native("mod/out/o.py")},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found Directory mod/out", outsideSkipped("mod/out"), "Updating mod/out/o.py...",
            "Changed SetMaxCondition of Hull from 3.000000 to 6.000000",
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"an absolute folder link out of the mod is not entered",
     [](MemoryFileSystem& tree) {
         withOutside(tree);
         // An absolute link target is judged by where it leads, just like a relative one.
         tree.links[native("mod/out")] = native("/outside");
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found Directory mod/out", outsideSkipped("mod/out"),
            "Preview: 1 change in 1 of 1 script, no skipped calls, no failures; nothing was "
            "written."})},
    {"a folder link to the root is not entered",
     [](MemoryFileSystem& tree) {
         withOutside(tree);
         // A link to the root of the tree leads outside mod as well, even though mod lies beneath
         // it.
         tree.links[native("mod/root")] = native("/");
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found Directory mod/root", outsideSkipped("mod/root"),
            "Preview: 1 change in 1 of 1 script, no skipped calls, no failures; nothing was "
            "written."})},
    {"a folder link inside the mod is searched, one to a name that only begins as the mod's is not",
     [](MemoryFileSystem& tree) {
         twoScripts(tree);
         tree.folders.insert("mod2");
         tree.addFile(native("mod2/c.py"), "Hull.SetMaxCondition(3)\n");
         tree.links[native("mod/again")] = "sub";
         // mod2 begins with the characters "mod", so a plain prefix test on the strings would take
         // it for a folder inside mod; the case expects it to be skipped.
         tree.links[native("mod/near")] = native("../mod2");
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found Directory mod/sub",
            "Searching for .py file's in mod/sub...", "Found mod/sub/b.py",
            "Updating mod/sub/b.py...",
            "Changed SetMaxCondition of Hull from 7.000000 to 14.000000", "Found mod/a.py",
            updatingA, changedA, "Found Directory mod/again",
            "Searching for .py file's in mod/again...", "Found mod/again/b.py",
            "Note: mod/again/b.py would be scaled twice", "Updating mod/again/b.py...",
            "Changed SetMaxCondition of Hull from 14.000000 to 28.000000",
            "Found Directory mod/near", outsideSkipped("mod/near"),
            "Preview: 3 changes in 3 of 3 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"a folder link into a folder named later is searched, one into a folder not named is not",
     [](MemoryFileSystem& tree) {
         withOutside(tree);
         tree.folders.insert("other");
         tree.addFile(native("other/b.py"), "Hull.SetMaxCondition(7)\n");
         tree.links[native("mod/other")] = native("../other");
         // A link into other is searched because other is named later, while outside is never
         // named, so a link into it is not entered.
         tree.links[native("mod/out")] = native("../outside");
     },
     {"mod", "other"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found Directory mod/other", "Searching for .py file's in mod/other...",
            "Found mod/other/b.py", "Updating mod/other/b.py...",
            "Changed SetMaxCondition of Hull from 7.000000 to 14.000000", "Found Directory mod/out",
            outsideSkipped("mod/out"), "Searching for .py file's in other...", "Found other/b.py",
            "Note: other/b.py would be scaled twice", "Updating other/b.py...",
            "Changed SetMaxCondition of Hull from 14.000000 to 28.000000",
            "Preview: 3 changes in 3 of 3 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"links in a target that is a link are judged by where the target leads",
     [](MemoryFileSystem& tree) {
         withOutside(tree);
         tree.folders.insert(native("mod/sub"));
         tree.links["shortcut"] = "mod";
         tree.links[native("mod/again")] = "sub";
         // The target is itself a link, so again and out are judged from mod, where shortcut
         // leads, while the printed paths keep the shortcut name.
         tree.links[native("mod/out")] = native("../outside");
     },
     {"shortcut"},
     lines({"Searching for .py file's in shortcut...", "Found Directory shortcut/sub",
            "Searching for .py file's in shortcut/sub...", "Found shortcut/a.py",
            "Updating shortcut/a.py...", changedA, "Found Directory shortcut/again",
            "Searching for .py file's in shortcut/again...", "Found Directory shortcut/out",
            outsideSkipped("shortcut/out"),
            "Preview: 1 change in 1 of 1 script, no skipped calls, no failures; nothing was "
            "written."})},
    {"a folder link whose real place cannot be told is not entered",
     [](MemoryFileSystem& tree) {
         twoScripts(tree);
         tree.links[native("mod/again")] = "sub";
         tree.failing = "realPath";
         // realPath fails only on its third call, which falls on the link mod/again, so only that
         // folder's search fails and the rest of the walk goes on.
         tree.failingCall = 3; // the first two are the target's, named and then held
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found Directory mod/sub",
            "Searching for .py file's in mod/sub...", "Found mod/sub/b.py",
            "Updating mod/sub/b.py...",
            "Changed SetMaxCondition of Hull from 7.000000 to 14.000000", "Found mod/a.py",
            updatingA, changedA, "Found Directory mod/again",
            "Searching for .py file's in mod/again...",
            "Failed to search mod/again: injected failure of realPath",
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, 1 failure; nothing was "
            "written."})},
    {"calls left as they are are counted as skipped",
     [](MemoryFileSystem& tree) {
         tree.folders = {"mod"};
         // a is scaled and b is skipped because it is the second call on its line; c is skipped
         // because its argument is not a number. Both skips are counted.
         tree.addFile(native("mod/a.py"),
                      "a.SetMaxCondition(1); b.SetMaxCondition(2)\nc.SetMaxCondition(x)\n");
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA,
            "Changed SetMaxCondition of a from 1.000000 to 2.000000",
            "Skipped SetMaxCondition of b: only the first call on a line is scaled",
            "Skipped SetMaxCondition of c: \"x\" is not a number",
            "Preview: 1 change in 1 of 1 script, 2 skipped calls, no failures; nothing was "
            "written."})},
    {"a read-only script fails, a line over 4095 characters passes",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.readOnly.insert(native("mod/a.py"));
         // a.py's change is worked out and then fails on the read-only file; in long.py only the
         // call on the overlong line is skipped, so the script is still rewritten.
         tree.addFile(native("mod/long.py"),
                      "Hull.SetMaxCondition(1)\nH.SetMaxCondition(2)" + longLine + "\n");
     },
     {"mod"},
     lines(
         {"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
          ("Failed to update mod/a.py: the file is read-only; the finished copy stays beside "
           "it as mod/a.py.tessam.tempfile"),
          "Found mod/long.py", "Updating mod/long.py...",
          "Changed SetMaxCondition of Hull from 1.000000 to 2.000000",
          "Skipped SetMaxCondition of H: the line is longer than 4095 characters",
          "Preview: 1 change in 1 of 2 scripts, 1 skipped call, 1 failure; nothing was written."})},
    {"scripts with no changed text keep their files, whatever their line ends",
     [](MemoryFileSystem& tree) {
         tree.folders = {"mod"};
         tree.addFile(native("mod/a.py"), "x = 1\r\ny = 2\nHull.SetMaxCondition(0.000000)");
         // a.py's call goes from 0 to 0 and b.py's only call is skipped, so neither file's text
         // changes. The summary's "0 of 4" shows that a Changed line does not mean a rewritten
         // script: only replaced files are counted.
         tree.addFile(native("mod/b.py"), "H.SetMaxCondition(3)" + longLine);
     },
     {"mod", "mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA,
            "Changed SetMaxCondition of Hull from 0.000000 to 0.000000", "Found mod/b.py",
            "Updating mod/b.py...",
            "Skipped SetMaxCondition of H: the line is longer than 4095 characters",
            "Searching for .py file's in mod...", "Found mod/a.py", updatingA,
            "Changed SetMaxCondition of Hull from 0.000000 to 0.000000", "Found mod/b.py",
            "Updating mod/b.py...",
            "Skipped SetMaxCondition of H: the line is longer than 4095 characters",
            ("Preview: 2 changes in 0 of 4 scripts, 2 skipped calls, no failures; nothing was "
             "written.")})},
    {"a script with a long line reached twice is read as the run has left it",
     [](MemoryFileSystem& tree) {
         tree.folders = {"mod"};
         tree.addFile(native("mod/a.py"),
                      "Hull.SetMaxCondition(5)\nH.SetMaxCondition(3)" + longLine + "\r");
     },
     {"mod", "mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Skipped SetMaxCondition of H: the line is longer than 4095 characters",
            "Searching for .py file's in mod...", "Found mod/a.py",
            "Note: mod/a.py would be scaled twice", updatingA,
            "Changed SetMaxCondition of Hull from 10.000000 to 20.000000",
            "Skipped SetMaxCondition of H: the line is longer than 4095 characters",
            ("Preview: 2 changes in 2 of 2 scripts, 2 skipped calls, no failures; nothing was "
             "written.")})},
    {"a copy path in the way is refused",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         // A folder with the copy's name is searched as a folder, and then, since it is not a
         // regular file, it is refused as the copy's path.
         tree.folders.insert(native("mod/a.py.tessam.tempfile"));
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found Directory mod/a.py.tessam.tempfile",
            "Searching for .py file's in mod/a.py.tessam.tempfile...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA,
            ("Failed to update mod/a.py: mod/a.py.tessam.tempfile is a link or not a regular "
             "file"),
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."})},
    {"the run's own log is left alone and not counted",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.addFile(native("mod/log.py"), "");
         // The run's own report file, though it ends in .py, is skipped and not counted among the
         // scripts.
         tree.reportsFile = native("mod/log.py");
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found mod/log.py", "Skipped mod/log.py: this run's reports are written to it",
            "Preview: 1 change in 1 of 1 script, no skipped calls, no failures; nothing was "
            "written."})},
    {"UTF-16 scripts are left alone and not counted, a UTF-8 mark is text",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.addFile(native("mod/be.py"), utf16("Hull.SetMaxCondition(5)\n", true));
         tree.addFile(native("mod/le.py"), utf16("Hull.SetMaxCondition(5)\n", false));
         tree.addFile(native("mod/le.py.tessam.tempfile"), "half a copy\n");
         // The UTF-16 files are skipped before any copy is considered, so le.py's leftover is not
         // noted; the file opening with the UTF-8 mark is updated as text.
         tree.addFile(native("mod/mark.py"), "\xEF\xBB\xBF# ship\nHull.SetMaxCondition(7)\n");
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found mod/be.py", "Skipped mod/be.py: the file is UTF-16 text", "Found mod/le.py",
            "Skipped mod/le.py: the file is UTF-16 text", "Found mod/mark.py",
            "Updating mod/mark.py...", "Changed SetMaxCondition of Hull from 7.000000 to 14.000000",
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"a folder that cannot be listed is a failure",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         // The listing is refused, so nothing is found; the summary has no script counts, only the
         // failure.
         tree.refusing["listDirectory"] = "Permission denied";
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Failed to search mod: Permission denied",
            "Preview: no scripts, 1 failure; nothing was written."})},
    {"root's leftover in a sticky folder is refused beside a script with a long line",
     [](MemoryFileSystem& tree) {
         tree.folders = {"mod"};
         tree.addFile(native("mod/a.py"), "x = 1\nH.SetMaxCondition(5)" + longLine + "\n");
         stickyFolderOfRoot(tree);
         // The long line means the script would be left unchanged, yet the refusal of root's
         // leftover comes first and still fails the script.
         rootsLeftover(tree);
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, copyOfAnotherUser,
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     true},
    {"root's leftover in a sticky folder is refused before a byte is written into it",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         stickyFolderOfRoot(tree);
         rootsLeftover(tree);
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, copyOfAnotherUser,
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     true},
    {"root's leftover in a sticky folder is refused beside a script that needs no change",
     [](MemoryFileSystem& tree) {
         tree.folders = {"mod"};
         tree.addFile(native("mod/a.py"), "x = 1\n");
         stickyFolderOfRoot(tree);
         // With nothing to change, the leftover is still checked and refused, so a leftover of
         // another user is never quietly kept.
         rootsLeftover(tree);
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, copyOfAnotherUser,
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     true},
    {"root's run refuses a user's leftover too",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.addFile(native("mod/a.py.tessam.tempfile"), "half a copy\n");
         tree.owners[native("mod/a.py.tessam.tempfile")] = otherUser;
         // Run as root, another user's leftover is refused just as root's is refused when running
         // as a user.
         tree.runningAs = {root, true};
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, copyOfAnotherUser,
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     true},
    {"an immutable leftover beside a script that needs no change",
     [](MemoryFileSystem& tree) {
         tree.folders = {"mod"};
         tree.addFile(native("mod/a.py"), "x = 1\n");
         tree.addFile(native("mod/a.py.tessam.tempfile"), "");
         // An immutable leftover cannot be removed, and the failure gives the system's reason.
         tree.frozen.insert(native("mod/a.py.tessam.tempfile"));
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA,
            "Failed to update mod/a.py: mod/a.py.tessam.tempfile: Operation not permitted",
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     true},
    {"a sticky folder keeps another user's script",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         stickyFolderOfRoot(tree);
         // The change is worked out, but the script belongs to another user in root's sticky
         // folder, so replacing it fails.
         tree.owners[native("mod/a.py")] = otherUser;
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Failed to update mod/a.py: Operation not permitted",
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     true},
    {"a sticky folder of the user's own lets everything go",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.sticky.insert("mod");
         rootsLeftover(tree);
         // Here the run is root's and the leftover is root's too, so the sticky folder lets the
         // leftover be reused and the script replaced.
         tree.runningAs = {root, true};
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, changedA,
            "Preview: 1 change in 1 of 1 script, no skipped calls, no failures; nothing was "
            "written."}),
     true},
    {"a leftover with a hard link is refused, whoever owns it",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.addFile("kept.txt", "half a copy\n");
         tree.addSecondName("kept.txt", native("mod/a.py.tessam.tempfile"));
         // kept.txt is a second name for the leftover, and the case expects a refusal whoever owns
         // it; no owner rule decides it, so the case runs on every platform.
         tree.owners[native("mod/a.py.tessam.tempfile")] = otherUser;
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA,
            ("Failed to update mod/a.py: mod/a.py.tessam.tempfile is a link or not a regular "
             "file"),
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     false},
    // Each name is judged as the run finds it when the walk reaches it: a
    // name the run has taken away from a file leaves it one link fewer.
    {"a leftover that is a hard link to a script replaced before it is reached",
     leftoverNamedInOther,
     {"other", "mod"},
     lines({"Searching for .py file's in other...", "Found other/o.py", "Updating other/o.py...",
            "Changed SetMaxCondition of Hull from 100.000000 to 200.000000",
            "Searching for .py file's in mod...", "Found mod/x.py",
            "Note: leftover copy mod/x.py.tessam.tempfile", "Updating mod/x.py...", changedB,
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"a leftover that is a hard link to a script replaced after it is reached",
     leftoverNamedInOther,
     {"mod", "other"},
     lines({"Searching for .py file's in mod...", "Found mod/x.py",
            "Note: leftover copy mod/x.py.tessam.tempfile", "Updating mod/x.py...",
            ("Failed to update mod/x.py: mod/x.py.tessam.tempfile is a link or not a regular "
             "file"),
            "Searching for .py file's in other...", "Found other/o.py", "Updating other/o.py...",
            "Changed SetMaxCondition of Hull from 100.000000 to 200.000000",
            "Preview: 1 change in 1 of 2 scripts, no skipped calls, 1 failure; nothing was "
            "written."})},
    {"a leftover that is a hard link to a script before it in its folder",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.addFile(native("mod/b.py"), "Hull.SetMaxCondition(7)\n");
         // a.py is replaced before b.py is reached, which leaves its old file with only the
         // leftover's name, so the leftover is reused without a refusal.
         tree.addSecondName(native("mod/a.py"), native("mod/b.py.tessam.tempfile"));
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found mod/b.py", "Note: leftover copy mod/b.py.tessam.tempfile",
            "Updating mod/b.py...", changedB,
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    // The first pass leaves the leftover one name, which the second takes up.
    {"a leftover that is a hard link to a script after it in its folder, named twice",
     leftoverNamedLater,
     {"mod", "mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py",
            "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, secondNameRefused,
            "Found mod/b.py", "Updating mod/b.py...", changedB,
            "Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found mod/b.py", "Note: mod/b.py would be scaled twice", "Updating mod/b.py...",
            "Changed SetMaxCondition of Hull from 14.000000 to 28.000000",
            "Preview: 3 changes in 3 of 4 scripts, no skipped calls, 1 failure; nothing was "
            "written."})},
    // A script that is a link is replaced as the link: the file it leads to
    // keeps both its names.
    {"a leftover that is a hard link to a file a script replaced before it leads to",
     [](MemoryFileSystem& tree) {
         leftoverNamedLater(tree);
         tree.links[native("mod/l.py")] = "b.py";
     },
     {native("mod/l.py"), "mod"},
     lines({"Updating mod/l.py...", changedB, "Searching for .py file's in mod...",
            "Found mod/a.py", "Note: leftover copy mod/a.py.tessam.tempfile", updatingA,
            secondNameRefused, "Found mod/b.py", "Updating mod/b.py...", changedB, "Found mod/l.py",
            "Note: mod/l.py would be scaled twice", "Updating mod/l.py...",
            "Changed SetMaxCondition of Hull from 14.000000 to 28.000000",
            "Preview: 3 changes in 3 of 4 scripts, no skipped calls, 1 failure; nothing was "
            "written."})},
    // Each name of the file is read as it was: the second is no second pass.
    {"two scripts that are one file are each scaled once",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         // Both names read the file as it was, so each is scaled once from 5 to 10 rather than the
         // second from 10.
         tree.addSecondName(native("mod/a.py"), native("mod/b.py"));
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA, changedA,
            "Found mod/b.py", "Updating mod/b.py...", changedA,
            "Preview: 2 changes in 2 of 2 scripts, no skipped calls, no failures; nothing was "
            "written."})},
    {"another user's leftover stays, refused in each pass",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         tree.addFile(native("mod/a.py.tessam.tempfile"), "half a copy\n");
         // Another user's leftover is never removed, so every pass over mod meets it and fails
         // again: two failures, no changes.
         tree.owners[native("mod/a.py.tessam.tempfile")] = otherUser;
     },
     {"mod", "mod"},
     lines(
         {"Searching for .py file's in mod...", "Found mod/a.py",
          "Note: leftover copy mod/a.py.tessam.tempfile", updatingA, copyOfAnotherUser,
          "Searching for .py file's in mod...", "Found mod/a.py", updatingA, copyOfAnotherUser,
          "Preview: no changes in 2 scripts, no skipped calls, 2 failures; nothing was written."}),
     true},
    {"an immutable folder takes no copy",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         // An immutable folder takes no new entry, so the copy cannot be made.
         tree.frozen.insert("mod");
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA,
            "Failed to update mod/a.py: mod/a.py.tessam.tempfile: Operation not permitted",
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     true},
    {"a folder that may not be written in",
     [](MemoryFileSystem& tree) {
         oneScript(tree);
         // A folder without write rights for the running user refuses the copy with the system's
         // "Permission denied".
         tree.shut.insert("mod");
     },
     {"mod"},
     lines({"Searching for .py file's in mod...", "Found mod/a.py", updatingA,
            "Failed to update mod/a.py: mod/a.py.tessam.tempfile: Permission denied",
            "Preview: no changes in 1 script, no skipped calls, 1 failure; nothing was written."}),
     true},
    {"an immutable script and an immutable leftover",
     [](MemoryFileSystem& tree) {
         twoScripts(tree);
         tree.frozen.insert(native("mod/a.py"));
         tree.addFile(native("mod/sub/b.py.tessam.tempfile"), "");
         // b.py fails on its immutable leftover before any change is worked out, while a.py's
         // change is worked out and then fails on the immutable script.
         tree.frozen.insert(native("mod/sub/b.py.tessam.tempfile"));
     },
     {"mod"},
     lines(
         {"Searching for .py file's in mod...", "Found Directory mod/sub",
          "Searching for .py file's in mod/sub...", "Found mod/sub/b.py",
          "Note: leftover copy mod/sub/b.py.tessam.tempfile", "Updating mod/sub/b.py...",
          ("Failed to update mod/sub/b.py: mod/sub/b.py.tessam.tempfile: Operation not "
           "permitted"),
          "Found mod/a.py", updatingA, changedA,
          "Failed to update mod/a.py: Operation not permitted",
          "Preview: no changes in 2 scripts, no skipped calls, 2 failures; nothing was written."}),
     true},
};

// Makes gtest print a failing row by its name rather than by its bytes.
void PrintTo(const PreviewCase& row, std::ostream* out) { *out << row.name; }

class Preview : public ::testing::TestWithParam<PreviewCase> {
protected:
    // The multiplier is set on the shared setting table before each case, and the table is rebuilt
    // afterwards so that later tests see its defaults.
    void SetUp() override { findRuleByOption(settingTable, "-maxcondition")->multiplier = 2; }
    void TearDown() override { settingTable = makeSettingTable(); }
};

TEST_P(Preview, ForeseesTheRunAndWritesNothing) {
    const PreviewCase& row = GetParam();
    // A separator other than '/' stands for Windows here, which lacks the owners, sticky folders
    // and flags these rows depend on.
    if (row.posixOnly && platform::pathSeparator != '/') {
        GTEST_SKIP() << "owners, sticky folders and file flags are POSIX's";
    }
    MemoryFileSystem before;
    row.tree(before);

    // The preview works on its own copy of the tree, which is compared with the untouched original
    // afterwards.
    MemoryFileSystem previewed = before;
    tessam::Preview preview(previewed, previewed);
    // updateTargets returns how many targets were not found, which the summary prints as "targets
    // not found".
    const int missing =
        updateTargets({preview.files(), previewed, preview.account(), previewed}, row.targets);
    previewed.print(previewSummary(preview.account().tally(), missing, false));
    EXPECT_EQ(previewed.printed, row.printed);
    // The preview must leave every file and link as it was and close every file it opened.
    EXPECT_EQ(previewed.files, before.files);
    EXPECT_EQ(previewed.links, before.links);
    EXPECT_TRUE(previewed.openFiles.empty());

    MemoryFileSystem updated = before;
    RunTally tally;
    // The run works on a second copy of the starting tree, so the two outcomes never see each
    // other's writes.
    updateTargets({updated, updated, tally, updated}, row.targets);
    EXPECT_EQ(updated.printed, runLinesOf(previewed.printed));
    // The summaries agree, and count as rewritten the scripts whose file
    // was replaced.
    const RunCounts& ran = tally.counts();
    const PreviewTally& foreseen = preview.account().tally();
    EXPECT_EQ(ran.scripts, foreseen.scripts);
    EXPECT_EQ(ran.changedScripts, foreseen.changedScripts);
    EXPECT_EQ(ran.lines.changes, foreseen.lines.changes);
    EXPECT_EQ(ran.lines.skips, foreseen.lines.skips);
    EXPECT_EQ(ran.failures, foreseen.failures);
    // Only scripts whose file was replaced count as changed scripts, which is why a script whose
    // only change leaves its text the same counts as 0.
    EXPECT_EQ(static_cast<std::size_t>(ran.changedScripts), updated.replaced.size());
    EXPECT_TRUE(previewed.replaced.empty());
    // What a user looks at afterwards: a script the run did not update (one
    // that failed, or one outside the folders named) keeps its bytes.
    const std::set<std::string> done = updatedScripts(updated, updated.printed);
    for (const auto& [path, bytes] : before.files) {
        if (path.ends_with("py") && !done.contains(path)) {
            auto now = updated.files.find(path);
            ASSERT_NE(now, updated.files.end()) << path;
            EXPECT_EQ(now->second, bytes) << path;
        }
    }
    // The run must leave no file open, no lock held and no unlocked step pending.
    EXPECT_TRUE(updated.openFiles.empty());
    EXPECT_TRUE(updated.locked.empty());
    EXPECT_TRUE(updated.unlockedSteps.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Preview, ::testing::ValuesIn(previewCases), CaseName());

// A journal that the run could not keep the scripts in: the preview gives
// the run's own notes, in the same places among its lines, and makes no
// journal.
struct JournalNoteCase {
    // Members are initialized in declaration order, so the journalMade default can read reason,
    // which is declared before it.
    const char* name;
    // Builds the starting tree.
    std::function<void(MemoryFileSystem&)> tree;
    // The reason each script's note gives; empty where the run keeps them.
    std::string reason;
    // Set for rows whose owners, flags, folder rights or reason texts exist only on POSIX.
    bool posixOnly = false;
    // The scripts noted, in turn.
    std::vector<std::string> noted = {"mod/sub/b.py", "mod/sub/c.py"};
    std::vector<std::string> targets = {"mod"};
    // Whether the run makes the root's journal, which it does wherever the
    // root takes one.
    bool journalMade = reason.empty();
};

// The root holds no script of its own: its scripts' folder takes copies.
void scriptsBelowTheRoot(MemoryFileSystem& tree) {
    // Both scripts sit in mod/sub, so by default each of them gets a note when the journal cannot
    // hold them.
    tree.folders = {"mod", native("mod/sub")};
    tree.addFile(native("mod/sub/b.py"), "Hull.SetMaxCondition(7)\n");
    tree.addFile(native("mod/sub/c.py"), "Hull.SetMaxCondition(9)\n");
}

// Rows with an empty reason expect no notes at all; the other rows expect one note for each noted
// script.
const JournalNoteCase journalNoteCases[] = {
    {"a journal that can be made", scriptsBelowTheRoot, ""},
    {"a journal that is a link",
     [](MemoryFileSystem& tree) {
         scriptsBelowTheRoot(tree);
         tree.folders.insert("elsewhere");
         // The journal's path is a link to another folder, which the run refuses to use.
         tree.links[native("mod/.tessam")] = native("../elsewhere");
     },
     native("mod/.tessam") + " is a link or not a folder"},
    {"a journal that is a file",
     [](MemoryFileSystem& tree) {
         scriptsBelowTheRoot(tree);
         // A file stands where the journal folder would be made.
         tree.addFile(native("mod/.tessam"), "");
     },
     native("mod/.tessam") + " is a link or not a folder"},
    {"another user's journal",
     [](MemoryFileSystem& tree) {
         scriptsBelowTheRoot(tree);
         tree.folders.insert(native("mod/.tessam"));
         // The journal folder exists but belongs to another user.
         tree.owners[native("mod/.tessam")] = otherUser;
     },
     native("mod/.tessam") + " belongs to another user", true},
    {"a root that may not be written in",
     [](MemoryFileSystem& tree) {
         scriptsBelowTheRoot(tree);
         // The root folder takes no new journal folder, so the reason is the system's "Permission
         // denied".
         tree.shut.insert("mod");
     },
     "mod/.tessam: Permission denied", true},
    {"an immutable root",
     [](MemoryFileSystem& tree) {
         scriptsBelowTheRoot(tree);
         // An immutable root takes no journal folder, so the reason is the system's "Operation not
         // permitted".
         tree.frozen.insert("mod");
     },
     "mod/.tessam: Operation not permitted", true},
    // A folder made by hand, or left by a run killed before it made its
    // lock: the run makes the lock, the preview makes nothing.
    {.name = "a journal with no lock file",
     .tree =
         [](MemoryFileSystem& tree) {
             scriptsBelowTheRoot(tree);
             // journalMade is true only for a folder that did not exist before, so a journal that
             // is already there counts as not made even though the run adds its lock.
             tree.folders.insert(native("mod/.tessam"));
         },
     .reason = "",
     .journalMade = false},
    // The run may write in any folder, so it makes the journal there.
    {"a root that may not be written in, run by root",
     [](MemoryFileSystem& tree) {
         scriptsBelowTheRoot(tree);
         tree.shut.insert("mod");
         // Running as root, the folder's rights do not stop the run, so no notes are expected and
         // the journal is made.
         tree.runningAs = {root, true};
     },
     "", true},
    // A copy is moved into the journal, and no rename leaves its volume.
    {.name = "scripts on a volume of their own",
     .tree =
         [](MemoryFileSystem& tree) {
             scriptsBelowTheRoot(tree);
             // The scripts' folder is a mount point, so moving their copies into the journal in
             // mod would cross volumes and fail with the system's cross-device reason.
             tree.mountPoints.insert(native("mod/sub"));
         },
     .reason = "Invalid cross-device link",
     .posixOnly = true,
     .journalMade = true},
    {.name = "a journal on a volume of its own",
     .tree =
         [](MemoryFileSystem& tree) {
             scriptsBelowTheRoot(tree);
             tree.folders.insert(native("mod/.tessam"));
             // Here the journal itself is on another volume, so every script's move into it would
             // cross volumes; journalMade keeps its default, false, because the folder existed
             // before.
             tree.mountPoints.insert(native("mod/.tessam"));
         },
     .reason = "Invalid cross-device link",
     .posixOnly = true},
    // Each script is judged by its own folder: the root's volume keeps the
    // scripts on it.
    {.name = "one folder of scripts on a volume of its own",
     .tree =
         [](MemoryFileSystem& tree) {
             scriptsBelowTheRoot(tree);
             tree.folders.insert(native("mod/other"));
             tree.addFile(native("mod/other/d.py"), "Hull.SetMaxCondition(3)\n");
             // Only d.py lives on another volume, so only it is noted, while mod/sub's scripts
             // stay on the root's volume and are kept.
             tree.mountPoints.insert(native("mod/other"));
         },
     .reason = "Invalid cross-device link",
     .posixOnly = true,
     .noted = {"mod/other/d.py"},
     .journalMade = true},
    // The second pass finds the scripts its own copies replaced, and keeps
    // them no more than the first.
    {.name = "a volume of their own, the root named twice",
     .tree =
         [](MemoryFileSystem& tree) {
             scriptsBelowTheRoot(tree);
             // Both passes note both scripts, so the listing in noted repeats them in that order.
             tree.mountPoints.insert(native("mod/sub"));
         },
     .reason = "Invalid cross-device link",
     .posixOnly = true,
     .noted = {"mod/sub/b.py", "mod/sub/c.py", "mod/sub/b.py", "mod/sub/c.py"},
     .targets = {"mod", "mod"},
     .journalMade = true},
    // The folder named is a root of its own, whose journal is on its volume.
    {.name = "a volume of their own, its folder named too",
     .tree =
         [](MemoryFileSystem& tree) {
             scriptsBelowTheRoot(tree);
             // mod/sub named as a target is a root of its own with a journal on its volume, so
             // only the first pass through mod gives the two notes.
             tree.mountPoints.insert(native("mod/sub"));
         },
     .reason = "Invalid cross-device link",
     .posixOnly = true,
     .targets = {"mod", "mod/sub"},
     .journalMade = true},
};

void PrintTo(const JournalNoteCase& row, std::ostream* out) { *out << row.name; }

class JournalNotes : public ::testing::TestWithParam<JournalNoteCase> {
protected:
    void SetUp() override { findRuleByOption(settingTable, "-maxcondition")->multiplier = 2; }
    void TearDown() override { settingTable = makeSettingTable(); }

    // The record that both journals start from, matching the -maxcondition multiplier of 2 that
    // SetUp sets.
    static RunRecord head() {
        RunRecord record;
        record.options = "-maxcondition 2";
        record.arguments = {"mod", "-maxcondition", "2"};
        return record;
    }
};

TEST_P(JournalNotes, AreForeseenWhereTheRunGivesThem) {
    const JournalNoteCase& row = GetParam();
    if (row.posixOnly && platform::pathSeparator != '/') {
        GTEST_SKIP() << "owners, flags, folder rights and the reasons here are POSIX's";
    }
    MemoryFileSystem before;
    row.tree(before);
    std::vector<std::string> targets;
    for (const std::string& target : row.targets) {
        targets.push_back(native(target));
    }

    // Each block ends the preview or the run, and its journal with it, before any tree is
    // inspected.
    MemoryFileSystem previewed = before;
    {
        tessam::Preview preview(previewed, previewed);
        // With JournalWrites::nothing the preview's journal must make no folder, which the
        // comparison of folders below checks.
        RunJournal journal(preview.files(), previewed, head(), JournalWrites::nothing);
        updateTargets({preview.files(), previewed, preview.account(), previewed, &journal},
                      targets);
    }
    MemoryFileSystem updated = before;
    {
        // The run keeps no account here; only its printed lines and the folders it made are
        // compared.
        NoAccount account;
        RunJournal journal(updated, updated, head(), JournalWrites::records);
        updateTargets({updated, updated, account, updated, &journal}, targets);
    }
    std::string notes;
    if (!row.reason.empty()) {
        for (const std::string& script : row.noted) {
            // The expected note for each noted script, in the order the rows give, with the reason
            // in native form.
            notes += "Note: no undo kept for " + native(script) + ": " + native(row.reason) + "\n";
        }
    }
    // What the preview prints but for its own notes of a script scaled twice,
    // which the run does not give.
    std::string foreseen;
    std::string previewNotes;
    std::istringstream lines(previewed.printed);
    for (std::string line; std::getline(lines, line);) {
        // Notes of a script scaled twice belong to the preview alone, so they are dropped before
        // comparing with the run.
        if (line.starts_with("Note: ") && line.ends_with(" would be scaled twice")) {
            continue;
        }
        foreseen += line + "\n";
        if (line.starts_with("Note: ")) {
            previewNotes += line + "\n";
        }
    }
    EXPECT_EQ(previewNotes, notes);
    // Each note where the run gives it: after the script's Changed line.
    EXPECT_EQ(foreseen, updated.printed);
    // The preview must leave both the files and the folders of the starting tree as they were.
    EXPECT_EQ(previewed.files, before.files);
    EXPECT_EQ(previewed.folders, before.folders);
    // A journal counts as made only if the run's tree has a folder at mod/.tessam that the
    // starting tree did not have.
    EXPECT_EQ(updated.folders.contains(native("mod/.tessam")) &&
                  !before.folders.contains(native("mod/.tessam")),
              row.journalMade);
}

// Runs the journal test once for each row of journalNoteCases.
INSTANTIATE_TEST_SUITE_P(Cases, JournalNotes, ::testing::ValuesIn(journalNoteCases), CaseName());

} // namespace
} // namespace tessam
