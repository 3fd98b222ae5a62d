#include "app/summary.h"

namespace tessam {
namespace {

// "no changes", "1 change", "2 changes".
std::string counted(int count, const char* one, const char* many) {
    if (count == 0) {
        return std::string("no ") + many;
    }
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string scriptsPart(const RunCounts& counts) {
    const char* scripts = counts.scripts == 1 ? " script" : " scripts";
    if (counts.changes == 0) {
        return "no changes in " + std::to_string(counts.scripts) + scripts;
    }
    return counted(counts.changes, "change", "changes") + " in " +
           std::to_string(counts.changedScripts) + " of " + std::to_string(counts.scripts) +
           scripts;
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
        words = "no scripts";
    } else {
        words = scriptsPart(counts) + ", " + counted(counts.skips, "skipped call", "skipped calls");
    }
    words += ", " + counted(counts.failures, "failure", "failures");
    if (missingTargets > 0) {
        words += ", " + std::to_string(missingTargets) +
                 (missingTargets == 1 ? " target not found" : " targets not found");
    }
    return words;
}

std::string runSummary(const RunCounts& counts, int missingTargets, bool interrupted) {
    return (interrupted ? "Done before the interruption: " : "Done: ") +
           runWords(counts, missingTargets) + ".\n";
}

std::string previewSummary(const RunCounts& counts, int missingTargets, bool interrupted) {
    return (interrupted ? "Preview before the interruption: " : "Preview: ") +
           runWords(counts, missingTargets) + "; nothing was written.\n";
}

} // namespace tessam
