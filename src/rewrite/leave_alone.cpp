#include "rewrite/leave_alone.h"

#include "rewrite/uncommitted_copy.h"
#include "settings/texts.h"

#include <string_view>

namespace tessam {
namespace {

// A copy that another run left beside a script that keeps its file is met
// as the creation of a copy meets it (one that another run holds, or a
// link, is refused) and then removed instead of filled.
bool removeLeftoverCopy(const Run& run, const std::string& copyPath, CopyBeside beside,
                        std::string& error) {
    // One that turns up after the listing is the next run's to take up.
    if (beside == CopyBeside::notListed) {
        return true;
    }
    platform::EntryStatus status;
    std::string ignored;
    if (run.files.lookUp(copyPath, false, status, ignored) &&
        status.kind == platform::EntryKind::missing) {
        return true;
    }
    UncommittedCopy leftover(run.files.createCopy(copyPath, 0, error), copyPath);
    return leftover.exists() && leftover.remove(error);
}

} // namespace

LookResult lookAtScript(ScriptReader& script, int earlierPasses, const PrintText* print) {
    ReadBytes read = [&script](std::string_view& bytes, std::string& error) {
        return script.read(bytes, error);
    };
    return lookAtLines(read, copyLineEnds(), settingTable, earlierPasses, print);
}

void leaveAlone(const Run& run, const std::string& path, CopyBeside beside, ScriptReader& reader,
                const LookResult& look, int earlierPasses) {
    std::string error;
    const bool leftoverGone = removeLeftoverCopy(run, path + temporarySuffix, beside, error);
    run.print(texts::updating(path));
    if (!leftoverGone) {
        reportFailure(run, texts::failedToUpdate(path, error));
        return;
    }
    LookResult printed = look;
    if (look.changes > 0 || look.skips > 0) {
        PrintText print = [&run](std::string_view text) { run.print(text); };
        if (!reader.restart(error)) {
            reportFailure(run, texts::failedToUpdate(path, error));
            return;
        }
        printed = lookAtScript(reader, earlierPasses, &print);
    }
    if (printed.finding == LookFinding::failed) {
        reportFailure(run, texts::failedToUpdate(path, printed.failure));
    } else if (printed.finding == LookFinding::changes) {
        reportFailure(run, texts::failedToUpdate(path, texts::changedMeanwhile));
    } else {
        run.observer.scriptLeftAlone(path, {printed.changes, printed.skips});
    }
}

} // namespace tessam
