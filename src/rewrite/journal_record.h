#pragma once

// The record a run leaves in the journal of each root it replaced scripts
// under: what it was, and for each script replaced, where its old file is
// kept and what tells whether the script still holds what the run wrote.
// A record is text, one entry a line, written as the run goes, so that a
// run that is killed leaves a record of every script it finished. Later
// versions read the records of earlier ones: a line of a kind a reader does
// not know is passed over.

#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessam {

// One script a run replaced.
struct KeptScript {
    // Relative to the root, parts joined with '/' whatever the platform.
    std::string path;
    // The kept file's name in the journal.
    std::string kept;
    // What the run read: the file's identity, size and modification time,
    // and its bytes' length and hash.
    platform::FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    platform::ContentSum read;
    // What the run wrote in its place.
    platform::ContentSum written;
};

struct RunRecord {
    // Seconds since 1970 (UTC) as the run began.
    std::int64_t when = 0;
    // The multipliers as given ("-maxcondition 2 -speed 0.8").
    std::string options;
    // The whole command line, each argument as given.
    std::vector<std::string> arguments;
    // In the order the run replaced them.
    std::vector<KeptScript> scripts;
    // The kept files an undo left, the script changed or gone since.
    std::vector<std::string> left;
    // The run was taken back.
    bool undone = false;
};

// The lines a record begins with, and the line of one script; a record is
// its head followed by a line per script, each ending in a line feed.
std::string recordHead(const RunRecord& record);
std::string scriptLine(const KeptScript& script);
// The line that says an undo left `kept` in the journal, and the one that
// says the run was taken back.
std::string leftLine(const std::string& kept);
std::string undoneLine();

// Reads a record. A path that is absolute or holds a ".." part, or a kept
// file's name that is not a plain name, makes the record unreadable, and
// so does one of a later format than this program reads; a last line
// without its line feed (a run killed while it wrote it) is passed over.
std::optional<RunRecord> parseRecord(std::string_view text, std::string& error);

// "2026-12-17 10:42:03": the local time of `when`.
std::string localTimeText(std::int64_t when);

} // namespace tessam
