#pragma once

// What a journal folder holds, as a run and an undo read it: its records,
// each by its run's sequence number, and the kept files; and the names
// both give them.

#include "platform/file_system.h"
#include "rewrite/journal_record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessam {

// The folder a root's journal is, which the walk passes over.
inline constexpr std::string_view journalFolderName = ".tessam";

// Whether a folder's name, as a listing gives it, is the journal's: in any
// letter case where the file systems take such names for one.
bool isJournalFolder(std::string_view name);

// How many runs that replaced something a journal keeps.
inline constexpr std::size_t journalRunsKept = 10;

// "run-000012.record": the record of the run numbered 12 in its journal.
std::string recordName(int sequence);
// "000012-3.kept": the old file of that run's third script.
std::string keptName(int sequence, int step);
// The step a kept file's name gives (3 above); 0 for a name of another form.
int stepOfKept(const std::string& kept);

// A script's path relative to its root, its parts joined with '/'.
std::string pathUnderRoot(const std::string& root, const std::string& script);
// And back: the path of a script a record names, under `root`.
std::string pathFromRoot(const std::string& root, const std::string& relative);

struct JournalEntry {
    int sequence = 0;
    std::string name;
    // None when it cannot be read (a later format, or broken): it is left
    // alone, and so are the kept files of its number.
    std::optional<RunRecord> record;
};

struct JournalContents {
    // By sequence, oldest first.
    std::vector<JournalEntry> records;
    std::vector<std::string> keptFiles;
    // The number after the highest there.
    int nextSequence = 1;
};

// False, with the reason, where the journal cannot be listed or one of its
// records cannot be read; a record read but not understood is one entry
// without its record.
bool readJournal(platform::JournalFolder& journal, JournalContents& contents, std::string& error);

// Removes the kept files no record names: a run killed between keeping a
// file and recording it. Those of a record that cannot be read stay.
void removeOrphans(platform::JournalFolder& journal, JournalContents& contents);

// Removes the record at `index` of `contents`, then its kept files: a kill
// between the two leaves orphans, never a record of files that are gone.
// `now`: the kept files go here and now, where their room is wanted at once.
void removeRun(platform::JournalFolder& journal, JournalContents& contents, std::size_t index,
               bool now = false);

} // namespace tessam
