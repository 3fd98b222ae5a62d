#pragma once

// What a run tells at its end besides its reports: its closing line and its
// exit status.

#include "rewrite/run.h"

#include <string>
#include <vector>

namespace tessam {

// Exit statuses, the first that applies winning: an interruption's own
// (130, 143, 129), then usage, a command line refused for a slip, or reports
// or closing words (hints, the summary) that could not be written, then a
// run that could not deal with every target.
inline constexpr int statusUsage = 1;
inline constexpr int statusRefused = 1;
inline constexpr int statusReportsLost = 1;
inline constexpr int statusNotAllDealtWith = 2;

// The status of a run that reached its end, or was interrupted
// (`interruption`, 0 if not): 2 when a target was missing or a script or a
// folder failed, as the preview counts failures.
int runStatus(int interruption, const RunCounts& counts, int missingTargets);

// What a run did, in the words both its closing line and the preview's use:
// "1 change in 1 of 3 scripts, 2 skipped calls, no failures", and the
// targets that were not found where there were any.
std::string runWords(const RunCounts& counts, int missingTargets);

// `parts` and then the words every closing line ends with: the failures,
// and the targets that were not found where there were any, in a list.
std::string listedWithFailures(std::vector<std::string> parts, int failures, int missingTargets);

// The real run's closing line, for standard error: "Done: <its words>.".
std::string runSummary(const RunCounts& counts, int missingTargets, bool interrupted);

// The preview's closing line, among its reports: "Preview: <the words of
// the run it foresees>; nothing was written.".
std::string previewSummary(const RunCounts& counts, int missingTargets, bool interrupted);

} // namespace tessam
