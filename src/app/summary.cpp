/*
 * Turns a run's counts into its exit status, and into the words of the closing line that an update
 * writes on standard error and a preview prints among its reports.
 */
#include "app/summary.h"

#include "app/joined.h"
#include "settings/texts.h"

namespace tessam {
namespace {

std::string scriptsPart(const RunCounts& counts) {
    if (counts.lines.changes == 0) {
        return texts::noChangesIn(texts::scripts(counts.scripts));
    }
    return texts::changesIn(texts::changes(counts.lines.changes), counts.changedScripts,
                            texts::scripts(counts.scripts));
}

} // namespace

// An interruption's status is returned as it is. Otherwise one failure or one missing target gives
// 2; with both at 0 the status is 0.
int runStatus(int interruption, const RunCounts& counts, int missingTargets) {
    if (interruption != 0) {
        return interruption;
    }
    return counts.failures > 0 || missingTargets > 0 ? statusNotAllDealtWith : 0;
}

std::string listedWithFailures(std::vector<std::string> parts, int failures, int missingTargets) {
    // The failures part is added even when there are none, so every line says how many failed;
    // missing targets appear only when there are some.
    parts.push_back(texts::failures(failures));
    if (missingTargets > 0) {
        parts.push_back(texts::targetsNotFound(missingTargets));
    }
    return joined(parts, texts::listSeparator);
}

std::string runWords(const RunCounts& counts, int missingTargets) {
    // With no scripts found, the scripts and skipped-call parts give way to the single noScripts
    // part.
    if (counts.scripts == 0) {
        return listedWithFailures({std::string(texts::noScripts)}, counts.failures, missingTargets);
    }
    return listedWithFailures({scriptsPart(counts), texts::skippedCalls(counts.lines.skips)},
                              counts.failures, missingTargets);
}

std::string runSummary(const RunCounts& counts, int missingTargets, bool interrupted) {
    const std::string words = runWords(counts, missingTargets);
    return interrupted ? texts::doneBeforeInterruption(words) : texts::done(words);
}

std::string previewSummary(const RunCounts& counts, int missingTargets, bool interrupted) {
    const std::string words = runWords(counts, missingTargets);
    return interrupted ? texts::previewBeforeInterruption(words) : texts::previewDone(words);
}

} // namespace tessam
