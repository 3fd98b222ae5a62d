/*
 * Keeps one journal for each root that a run replaces scripts under. enterRoot finds or adds the
 * Root and reads what earlier recorded runs wrote there. placeFor begins this run's record at the
 * first script kept under a root, and kept adds a line for each script kept. needRoom and makeWay
 * remove older records when the volume runs short; once none is left, full_ stops all keeping.
 * Only one Root holds its journal open at a time, so placeFor reopens the journal of a root the
 * run comes back to. finish, which the destructor also calls, drops a record that names no script
 * and releases every journal.
 */
#include "rewrite/run_journal.h"

#include "rewrite/journal_contents.h"
#include "settings/texts.h"

#include <utility>

namespace tessam {

RunJournal::RunJournal(platform::FileSystem& files, platform::ReportSink& notes, RunRecord head,
                       JournalWrites writes)
    : files_(files), notes_(notes), head_(std::move(head)), writes_(writes) {}

// finish leaves roots_ empty, so if finish was already called, this call does nothing.
RunJournal::~RunJournal() { finish(); }

void RunJournal::enterRoot(const std::string& root) {
    // One journal held at a time: a run that held one while it waited for
    // another's lock could wait for ever on a run that went the other way.
    if (current_ != nullptr) {
        // Only the journal is released: the Root stays in roots_ with its begun, reason and
        // written, and placeFor reopens the journal when the run comes back to this root.
        current_->journal.reset();
    }
    platform::FileIdentity identity;
    const bool identified = files_.identity(root, identity);
    // A root named twice, or by two spellings, is one journal: the run holds
    // its lock once.
    for (const std::unique_ptr<Root>& known : roots_) {
        // An identified root matches only an identified Root of the same identity; a root that
        // cannot be identified matches by exact path alone.
        if (identified ? known->identified && known->identity == identity : known->path == root) {
            current_ = known.get();
            return;
        }
    }
    auto added = std::make_unique<Root>();
    added->path = root;
    added->identity = identity;
    added->identified = identified;
    current_ = roots_.emplace_back(std::move(added)).get();
    readRecorded(*current_);
}

// Read before this run writes anything there, so that a folder named twice
// is not taken for one a recorded run scaled.
void RunJournal::readRecorded(Root& root) {
    std::string error;
    // Opened with use rather than make, so a root with no journal yet simply has no recorded
    // writes.
    root.journal = files_.openJournal(root.path, platform::JournalOpening::use, error);
    if (!root.journal) {
        return;
    }
    JournalContents contents;
    if (!readJournal(*root.journal, contents, error)) {
        return;
    }
    for (const JournalEntry& entry : contents.records) {
        // Unreadable entries and runs already undone count as having written nothing.
        if (!entry.record || entry.record->undone) {
            continue;
        }
        for (const KeptScript& script : entry.record->scripts) {
            // Several runs may have written the same path, each with its own sum, so all are kept
            // for aboutToReplace to choose among.
            root.written.emplace(
                script.path, Written{script.written, entry.record->when, entry.record->options});
        }
    }
}

namespace {

// Room for the copy and a little more, for the record's lines.
constexpr std::uint64_t margin = 64 * 1024;

} // namespace

void RunJournal::needRoom(const std::string& script, std::uint64_t bytes) {
    std::uint64_t free = 0;
    if (current_ == nullptr || writes_ == JournalWrites::nothing || full_ ||
        !files_.freeSpace(script, free) || free >= bytes + margin) {
        return;
    }
    int removed = 0;
    if (!removeOldestRuns(script, bytes, removed)) {
        full_ = true;
    }
}

MadeWay RunJournal::makeWay(const std::string& script, std::uint64_t bytes) {
    if (current_ == nullptr || writes_ == JournalWrites::nothing || full_) {
        return MadeWay::nothing;
    }
    int removed = 0;
    if (removeOldestRuns(script, bytes, removed)) {
        return MadeWay::olderRunsRemoved;
    }
    full_ = true;
    // Some runs went but room is still short: the copy is tried once more, while full_ already
    // stops any later keeping.
    return removed > 0 ? MadeWay::olderRunsRemoved : MadeWay::keepingStopped;
}

// The oldest runs recorded before this one make way, their files removed
// there and then, one at least, until the volume shows room for `bytes`;
// false where no older run is left before that. `removed` counts them.
bool RunJournal::removeOldestRuns(const std::string& script, std::uint64_t bytes, int& removed) {
    std::uint64_t free = 0;
    Root& root = *current_;
    std::string error;
    if (!root.journal) {
        root.journal = files_.openJournal(root.path, platform::JournalOpening::use, error);
    }
    JournalContents contents;
    if (root.journal && readJournal(*root.journal, contents, error)) {
        for (;;) {
            // The oldest run recorded before this one.
            std::size_t oldest = 0;
            // Unreadable entries and this run's own record are never removed; the first remaining
            // record in the journal's order is taken as the oldest.
            while (oldest < contents.records.size() &&
                   (!contents.records[oldest].record ||
                    contents.records[oldest].name == root.record)) {
                ++oldest;
            }
            if (oldest == contents.records.size()) {
                break;
            }
            const std::int64_t when = contents.records[oldest].record->when;
            removeRun(*root.journal, contents, oldest, true);
            ++removed;
            note(texts::diskFullRunRemoved(localTimeText(when), root.path));
            // A freeSpace that fails also ends the removal with true, so when space cannot be
            // measured exactly one run goes.
            if (!files_.freeSpace(script, free) || free >= bytes + margin) {
                return true;
            }
        }
    }
    return false;
}

void RunJournal::aboutToReplace(const std::string& script, const platform::ContentSum& read) {
    if (current_ == nullptr) {
        return;
    }
    const Written* latest = nullptr;
    const auto [first, last] = current_->written.equal_range(pathUnderRoot(current_->path, script));
    for (auto found = first; found != last; ++found) {
        // Only a run whose written sum equals what was read now counts; among several, the one
        // with the latest time is named, and on equal times the later entry.
        if (found->second.sum == read &&
            (latest == nullptr || found->second.when >= latest->when)) {
            latest = &found->second;
        }
    }
    if (latest != nullptr) {
        note(texts::scaledAgain(script, localTimeText(latest->when), latest->options));
    }
}

void RunJournal::begin(Root& root) {
    root.begun = true;
    std::string error;
    if (!root.journal) {
        // The journal is made here if it is missing, by the preview too, which stops just below
        // having only learned whether it could be.
        root.journal = files_.openJournal(root.path, platform::JournalOpening::make, error);
        if (!root.journal) {
            root.reason = error.empty() ? std::string(texts::journalNotMade) : error;
            return;
        }
    }
    if (writes_ == JournalWrites::nothing) {
        return;
    }
    platform::JournalFolder& journal = *root.journal;
    JournalContents contents;
    if (!readJournal(journal, contents, error)) {
        root.reason = error;
        return;
    }
    removeOrphans(journal, contents);
    auto readable = [&contents] {
        std::size_t count = 0;
        for (const JournalEntry& entry : contents.records) {
            count += entry.record.has_value();
        }
        return count;
    };
    // With journalRunsKept at N, readable records are removed oldest first until N-1 remain, so
    // this run's record makes N; unreadable entries are neither counted nor removed.
    while (readable() >= journalRunsKept) {
        std::size_t oldest = 0;
        while (!contents.records[oldest].record) {
            ++oldest;
        }
        const std::int64_t when = contents.records[oldest].record->when;
        removeRun(journal, contents, oldest);
        note(texts::journalKeepsRuns(root.path, journalRunsKept, localTimeText(when)));
    }
    // Every kept name under this root carries this sequence, so the record and its kept files
    // share one number.
    root.sequence = contents.nextSequence;
    root.record = recordName(root.sequence);
    if (!journal.append(root.record, recordHead(head_), error)) {
        root.reason = error;
    }
}

platform::JournalFolder* RunJournal::placeFor(const std::string& script, std::string& kept) {
    if (current_ == nullptr) {
        return nullptr;
    }
    Root& root = *current_;
    if (full_) {
        noteNotKept(script, std::string(texts::diskFull));
        return nullptr;
    }
    if (!root.begun) {
        begin(root);
    } else if (!root.journal && root.reason.empty()) {
        // Released while the run was under another root.
        std::string error;
        root.journal = files_.openJournal(root.path, platform::JournalOpening::make, error);
        if (!root.journal) {
            root.reason = error.empty() ? std::string(texts::journalNotMade) : error;
        }
    }
    // A reason, once set, holds for the rest of the run, and every later script under this root is
    // noted as not kept.
    if (!root.reason.empty()) {
        noteNotKept(script, root.reason);
        return nullptr;
    }
    // steps_ rises across all roots, so each kept file of the run gets its own step whichever
    // journal holds it.
    kept = keptName(root.sequence, ++steps_);
    return root.journal.get();
}

void RunJournal::kept(const std::string& script, const std::string& kept,
                      const platform::FileMetadata& opened, const platform::ContentSum& read,
                      const platform::ContentSum& written) {
    if (current_ == nullptr || writes_ == JournalWrites::nothing) {
        return;
    }
    Root& root = *current_;
    const KeptScript line{pathUnderRoot(root.path, script),
                          kept,
                          opened.identity,
                          opened.size,
                          opened.modified,
                          read,
                          written};
    std::string error;
    // A failed append leaves recorded as it was; if no line was ever added, finish removes the
    // record.
    if (!root.journal->append(root.record, scriptLine(line), error)) {
        // The kept file is one no record names: the next run removes it.
        // Nothing more is kept under this root.
        root.reason = error;
        noteNotKept(script, error);
        return;
    }
    root.recorded = true;
}

void RunJournal::notKept(const std::string& script, const std::string& reason) {
    noteNotKept(script, reason);
}

void RunJournal::finish() {
    for (const std::unique_ptr<Root>& root : roots_) {
        // Only a real run's record that names no script is removed; the preview returns from begin
        // before naming a record, so it has none.
        if (!root->record.empty() && !root->recorded && writes_ == JournalWrites::records) {
            std::string error;
            if (!root->journal) {
                root->journal =
                    files_.openJournal(root->path, platform::JournalOpening::use, error);
            }
            if (root->journal) {
                root->journal->remove(root->record, error);
            }
        }
        root->journal.reset();
    }
    roots_.clear();
    current_ = nullptr;
}

void RunJournal::note(const std::string& text) {
    // Flushed at once, so each note appears as it comes.
    notes_.print(text);
    notes_.flush();
}

void RunJournal::noteNotKept(const std::string& script, const std::string& reason) {
    note(texts::noUndoKept(script, reason));
}

} // namespace tessam
