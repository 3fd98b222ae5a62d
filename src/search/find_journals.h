#pragma once

// The journals an undo takes a run back from: every one in the folders it
// is given and below them, found by a walk that holds its folders and
// follows links as the run's walk does.

#include "platform/file_system.h"
#include "platform/interruptions.h"
#include "platform/report_sink.h"
#include "search/search_directory.h"

#include <string>
#include <vector>

namespace tessam {

// The roots under `folder` (itself included) that hold a journal, in the
// order the walk meets them, and how many folders could not be searched:
// each is reported on `reports` ("Failed to search <folder>: <reason>"). A
// link that leads back up the walk, or outside every one of `named`, is
// passed over without a word.
struct JournalRoots {
    std::vector<std::string> roots;
    int failures = 0;
};

JournalRoots findJournalRoots(platform::FileSystem& files, platform::ReportSink& reports,
                              const platform::Interruptions& interruptions,
                              const std::string& folder, const NamedPlaces& named);

} // namespace tessam
