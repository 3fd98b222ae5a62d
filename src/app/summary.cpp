#include "app/summary.h"

#include "settings/texts.h"

namespace tessam {
namespace {

std::string scriptsPart(const RunCounts& counts) {
    if (counts.changes == 0) {
        return texts::noChangesIn(texts::scripts(counts.scripts));
    }
    return texts::changesIn(texts::changes(counts.changes), counts.changedScripts,
                            texts::scripts(counts.scripts));
}

} // namespace

int runStatus(int interruption, const RunCounts& counts, int missingTargets) {
    if (interruption != 0) {
        return interruption;
    }
    return counts.failures > 0 || missingTargets > 0 ? statusNotAllDealtWith : 0;
}

std::string runWords(const RunCounts& counts, int missingTargets) {
    std::string words;
    if (counts.scripts == 0) {
        words = texts::noScripts;
    } else {
        words = scriptsPart(counts);
        words += texts::listSeparator;
        words += texts::skippedCalls(counts.skips);
    }
    words += texts::listSeparator;
    words += texts::failures(counts.failures);
    if (missingTargets > 0) {
        words += texts::listSeparator;
        words += texts::targetsNotFound(missingTargets);
    }
    return words;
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
