/*
 * Takes back the newest run not yet undone, across every journal the targets reach. TakeBack must
 * be used in order. gather finds the journals, skips duplicates and opens them sorted by file
 * identity. takeBackNewest picks the newest undoable record, finds that run's record in each
 * journal by time and arguments, and restores each kept script, newest step first. It then appends
 * to each record which kept files stay and that the run was undone. takeBackNewestRun makes
 * exactly these calls, and undoSummary puts the counts into words.
 */
#include "app/undo.h"

#include "app/summary.h"
#include "platform/content_hash.h"
#include "platform/paths.h"
#include "rewrite/journal_contents.h"
#include "search/find_journals.h"
#include "search/named_places.h"
#include "settings/texts.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tessam {
namespace {

// A journal the undo holds: its root folder, the folder object kept for as long as the undo works,
// and the records and kept files read from it.
struct OpenJournal {
    std::string root;
    std::unique_ptr<platform::JournalFolder> folder;
    JournalContents contents;
};

// One script the run replaced, where its record is.
struct Step {
    // `journal` indexes journals_, `record` that journal's contents.records, and `script` the
    // record's scripts; `number` is what stepOfKept gives for the kept file's name, and it orders
    // the restores.
    std::size_t journal = 0;
    std::size_t record = 0;
    std::size_t script = 0;
    int number = 0;
};

// Keeps the open journals, the roots already seen and the counts between gather and
// takeBackNewest; the file system, report sink and interruptions it refers to must outlive it.
class TakeBack {
public:
    TakeBack(platform::FileSystem& files, platform::ReportSink& reports,
             const platform::Interruptions& interruptions)
        : files_(files), reports_(reports), interruptions_(interruptions) {}

    // A missing target is reported and counted. A folder yields the journal roots findJournalRoots
    // finds under it, with their failures counted. Any other existing target is taken as a script
    // kept in its containing folder's journal. An interruption returns before any journal is
    // opened.
    void gather(const TargetList& targets) {
        const NamedPlaces named = locateNamedFolders(files_, targets).named;
        std::vector<std::string> roots;
        for (const std::string& target : targets) {
            if (interrupted()) {
                return;
            }
            const std::uint32_t attributes = files_.attributes(target);
            if (attributes == platform::invalidFileAttributes) {
                report(texts::targetMissing(target));
                ++counts_.missing;
            } else if ((attributes & platform::fileAttributeDirectory) != 0) {
                JournalRoots found =
                    findJournalRoots(files_, reports_, interruptions_, target, named);
                counts_.failures += found.failures;
                std::move(found.roots.begin(), found.roots.end(), std::back_inserter(roots));
            } else {
                // A script named: the run kept it in its folder's journal.
                roots.push_back(platform::containingFolder(target));
            }
        }
        // The undo holds every journal it reads until it is done, and takes
        // their locks in one order every undo keeps: two undos at once, each
        // holding one the other waits for, would wait for ever. (A run holds
        // one journal at a time.)
        std::vector<std::pair<platform::FileIdentity, std::string>> ordered;
        // A root whose identity cannot be read keeps noFileIdentity and sorts by it. stable_sort
        // keeps equal identities, such as two spellings of one folder, in target order, and open
        // drops the later one.
        for (std::string& root : roots) {
            platform::FileIdentity identity = platform::noFileIdentity;
            files_.identity(root, identity);
            ordered.emplace_back(identity, std::move(root));
        }
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& one, const auto& other) {
            return std::pair(one.first.volume, one.first.index) <
                   std::pair(other.first.volume, other.first.index);
        });
        for (const auto& [identity, root] : ordered) {
            open(root);
        }
    }

    void takeBackNewest() {
        // With nothing undoable, or after an interruption, found stays false and nothing is
        // touched.
        const std::optional<std::pair<std::size_t, std::size_t>> newest = newestRun();
        if (!newest || interrupted()) {
            return;
        }
        counts_.found = true;
        // The chosen record stands for its run: its time and arguments find the record that run
        // left in each journal, at most one per journal.
        const RunRecord& run = *journals_[newest->first].contents.records[newest->second].record;
        std::vector<std::pair<std::size_t, std::size_t>> records;
        std::vector<Step> steps;
        for (std::size_t j = 0; j < journals_.size(); ++j) {
            const std::optional<std::size_t> found = recordOf(journals_[j], run);
            if (!found) {
                continue;
            }
            records.emplace_back(j, *found);
            const RunRecord& record = *journals_[j].contents.records[*found].record;
            for (std::size_t s = 0; s < record.scripts.size(); ++s) {
                // Each kept script becomes one step, held by indexes so the record itself is not
                // copied.
                steps.push_back({j, *found, s, stepOfKept(record.scripts[s].kept)});
            }
        }
        // Newest step first: a script replaced twice is taken back in turn.
        std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
            // Larger number first, then the later script in the record. A script replaced at step
            // 2 and again at 5 has its step-5 kept file restored first and its step-2 one last.
            return a.number != b.number ? a.number > b.number : a.script > b.script;
        });
        std::vector<std::vector<std::string>> left(journals_.size());
        for (const Step& step : steps) {
            // An interruption returns before any record is marked, so the run stays undoable. The
            // next undo finds the kept files already restored no longer listed, and handles them
            // through the check in takeBack.
            if (interrupted()) {
                return;
            }
            std::string kept = takeBack(step);
            if (!kept.empty()) {
                left[step.journal].push_back(std::move(kept));
            }
        }
        // Every record of the run is marked, even one with nothing left, so that newestRun passes
        // it over next time.
        for (const auto& [j, index] : records) {
            mark(journals_[j], index, left[j]);
        }
    }

    const UndoCounts& counts() const { return counts_; }

private:
    bool interrupted() const { return interruptions_.status() != 0; }

    void report(const std::string& line) {
        // Each line is flushed at once, so what was done is already out if the undo is stopped.
        reports_.print(line);
        reports_.flush();
    }

    // Each journal once, however many targets or spellings reach it: it is
    // locked for as long as the undo works.
    void open(const std::string& root) {
        platform::FileIdentity identity;
        // Duplicates are found by volume and index where the identity reads, and by path spelling
        // otherwise; the later root is dropped before it is opened.
        if (files_.identity(root, identity)) {
            if (!seen_.insert({identity.volume, identity.index}).second) {
                return;
            }
        } else if (!seenPaths_.insert(root).second) {
            return;
        }
        std::string error;
        std::unique_ptr<platform::JournalFolder> folder =
            files_.openJournal(root, platform::JournalOpening::use, error);
        if (!folder) {
            // A null folder with no error text is passed over with neither a report nor a failure;
            // with error text it counts as a failure.
            if (!error.empty()) {
                report(texts::journalNotRead(root, error));
                ++counts_.failures;
            }
            return;
        }
        OpenJournal journal{root, std::move(folder), {}};
        // An unreadable journal is dropped, its folder released on return, so none of its records
        // is ever considered.
        if (!readJournal(*journal.folder, journal.contents, error)) {
            report(texts::journalNotRead(root, error));
            ++counts_.failures;
            return;
        }
        removeOrphans(*journal.folder, journal.contents);
        journals_.push_back(std::move(journal));
    }

    static bool canTakeBack(const JournalEntry& entry) {
        // A record counts only if it was read, is not marked undone and kept at least one script,
        // so a run that replaced nothing is never chosen.
        return entry.record && !entry.record->undone && !entry.record->scripts.empty();
    }

    // The newest run not taken back yet: by its time, then its number.
    std::optional<std::pair<std::size_t, std::size_t>> newestRun() const {
        std::optional<std::pair<std::size_t, std::size_t>> newest;
        for (std::size_t j = 0; j < journals_.size(); ++j) {
            const std::vector<JournalEntry>& records = journals_[j].contents.records;
            for (std::size_t r = 0; r < records.size(); ++r) {
                if (!canTakeBack(records[r])) {
                    continue;
                }
                if (!newest) {
                    newest.emplace(j, r);
                    continue;
                }
                const JournalEntry& best =
                    journals_[newest->first].contents.records[newest->second];
                // Only a strictly later time, or an equal time with a higher sequence, replaces
                // the best, so on a full tie the one found first in lock order stays. Of two
                // records at time 100 with sequences 3 and 5, the one with 5 wins.
                if (records[r].record->when > best.record->when ||
                    (records[r].record->when == best.record->when &&
                     records[r].sequence > best.sequence)) {
                    newest.emplace(j, r);
                }
            }
        }
        return newest;
    }

    // The record `run` left in `journal`: one with its time and command
    // line, the newest such where two runs of one second were alike.
    static std::optional<std::size_t> recordOf(const OpenJournal& journal, const RunRecord& run) {
        std::optional<std::size_t> found;
        const std::vector<JournalEntry>& records = journal.contents.records;
        for (std::size_t r = 0; r < records.size(); ++r) {
            // Later matches overwrite earlier ones, so the last match in the journal's order is
            // returned.
            if (canTakeBack(records[r]) && records[r].record->when == run.when &&
                records[r].record->arguments == run.arguments) {
                found = r;
            }
        }
        return found;
    }

    // The kept file left, where the script was not restored.
    std::string takeBack(const Step& step) {
        OpenJournal& journal = journals_[step.journal];
        const RunRecord& record = *journal.contents.records[step.record].record;
        const KeptScript& kept = record.scripts[step.script];
        std::vector<std::string>& keptFiles = journal.contents.keptFiles;
        // Whether the kept file is still listed decides whether a restore is tried at all.
        const auto keptFile = std::find(keptFiles.begin(), keptFiles.end(), kept.kept);
        const std::string script = pathFromRoot(journal.root, kept.path);
        const std::string keptPath = journal.folder->path() + platform::pathSeparator + kept.kept;
        if (keptFile == keptFiles.end()) {
            // Put back already, by an undo that was interrupted or killed;
            // or taken out of the journal by hand, which a script that still
            // holds what the run wrote tells.
            if (holds(script, kept.written)) {
                ++counts_.skipped;
                report(texts::keptFileGone(script, keptPath));
            }
            return {};
        }
        const std::string when = localTimeText(record.when);
        std::string error;
        // Only a restore takes the kept file off the list and leaves nothing behind. Changed, gone
        // and failed return the kept name so that mark records it as left; changed and gone count
        // as skipped, failed as a failure.
        switch (files_.restoreKept(*journal.folder, kept.kept, script, kept.written, error)) {
        case platform::Restoring::restored:
            keptFiles.erase(keptFile);
            ++counts_.restored;
            report(texts::restored(script, when, record.options));
            return {};
        case platform::Restoring::changed:
            ++counts_.skipped;
            report(texts::changedSinceRun(script, when, keptPath));
            break;
        case platform::Restoring::gone:
            ++counts_.skipped;
            report(texts::goneSinceRun(script, keptPath));
            break;
        case platform::Restoring::failed:
            ++counts_.failures;
            report(texts::failedToRestore(script, error, keptPath));
            break;
        }
        return kept.kept;
    }

    // Whether the script holds the bytes `sum` tells of.
    bool holds(const std::string& script, const platform::ContentSum& sum) {
        platform::FileMetadata metadata;
        std::string error;
        std::unique_ptr<platform::ScriptFile> file = files_.openScript(script, metadata, error);
        if (!file) {
            return false;
        }
        platform::ContentHash hash;
        // Reads 64 KiB at a time until a read returns nothing, hashing each chunk; an open or read
        // failure answers false. Both the length and the hash value must match the sum.
        std::vector<char> buffer(64 * 1024);
        std::size_t count = 0;
        do {
            if (!file->read(buffer.data(), buffer.size(), count, error)) {
                return false;
            }
            hash.add(buffer.data(), count);
        } while (count != 0);
        return platform::ContentSum{hash.length(), hash.value()} == sum;
    }

    // The record says which kept files stay, and that its run was taken
    // back, so that the next undo goes one further.
    void mark(OpenJournal& journal, std::size_t record, const std::vector<std::string>& left) {
        // One left line per kept file still in the journal, then the undone line, all appended to
        // the record's file in one call. If the append fails the record stays undoable, so the
        // next undo would choose this run again.
        std::string lines;
        for (const std::string& kept : left) {
            lines += leftLine(kept);
        }
        lines += undoneLine();
        std::string error;
        if (!journal.folder->append(journal.contents.records[record].name, lines, error)) {
            report(texts::runNotMarked(journal.folder->path(), error));
            ++counts_.failures;
        }
    }

    platform::FileSystem& files_;
    platform::ReportSink& reports_;
    const platform::Interruptions& interruptions_;
    // Identities already opened, as volume and index; seenPaths_ does the same for roots whose
    // identity could not be read.
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
    std::set<std::string> seenPaths_;
    // In the order gather opened them, its lock order; every Step and every index in
    // takeBackNewest points into it.
    std::vector<OpenJournal> journals_;
    UndoCounts counts_;
};

} // namespace

UndoCounts takeBackNewestRun(platform::FileSystem& files, platform::ReportSink& reports,
                             const platform::Interruptions& interruptions,
                             const TargetList& targets) {
    // gather must come first: without it no journal is open and takeBackNewest finds nothing.
    TakeBack takeBack(files, reports, interruptions);
    takeBack.gather(targets);
    takeBack.takeBackNewest();
    return takeBack.counts();
}

std::string undoSummary(const UndoCounts& counts, bool interrupted) {
    // Restored and skipped scripts lead, then the failures and, if any, the missing targets; an
    // interruption changes only the wording around them.
    const std::string words = listedWithFailures(
        {texts::scriptsRestored(counts.restored), texts::skippedScripts(counts.skipped)},
        counts.failures, counts.missing);
    return interrupted ? texts::undoneBeforeInterruption(words) : texts::undone(words);
}

} // namespace tessam
