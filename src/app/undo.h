#pragma once

// What tessam-undo does once its command line is read: takes back the
// newest run recorded in the journals under its targets, across every root
// that run kept scripts under.

#include "platform/file_system.h"
#include "platform/interruptions.h"
#include "platform/report_sink.h"
#include "settings/argument_parser.h"

#include <string>

namespace tessam {

struct UndoCounts {
    // A run was found to take back.
    bool found = false;
    int restored = 0;
    // Changed or gone since the run: their kept files stay.
    int skipped = 0;
    // Scripts that could not be restored, folders that could not be
    // searched and journals that could not be read or marked.
    int failures = 0;
    // Targets that are not there.
    int missing = 0;
};

// Its lines go to `reports` (standard output): one for each script the run
// replaced, newest step first.
UndoCounts takeBackNewestRun(platform::FileSystem& files, platform::ReportSink& reports,
                             const platform::Interruptions& interruptions,
                             const TargetList& targets);

// "Undone: 3 scripts restored, 1 skipped, no failures.\n"
std::string undoSummary(const UndoCounts& counts, bool interrupted);

} // namespace tessam
