#include "rewrite/update_file.h"

#include "platform/paths.h"
#include "rewrite/leave_alone.h"
#include "rewrite/script_reader.h"
#include "rewrite/uncommitted_copy.h"
#include "rewrite/write_copy.h"
#include "settings/texts.h"

#include <memory>
#include <string_view>
#include <utility>

namespace tessam {

LineEnds copyLineEnds() { return platform::writesCrLfLineEnds ? LineEnds::CrLf : LineEnds::Kept; }

void reportFailure(const Run& run, const std::string& line) {
    run.print(line);
    run.observer.failureReported();
}

namespace {

// Each script's reports reach the log before the next script is begun, so
// that a run that is killed leaves a true record of what it finished.
class FlushWhenDone {
public:
    explicit FlushWhenDone(platform::ReportSink& reports) : reports_(reports) {}
    ~FlushWhenDone() { reports_.flush(); }
    FlushWhenDone(const FlushWhenDone&) = delete;
    FlushWhenDone& operator=(const FlushWhenDone&) = delete;

private:
    platform::ReportSink& reports_;
};

// Puts the checked copy in the script's place, the script's old file kept
// where the run keeps them.
bool publish(const Run& run, const std::string& path, UncommittedCopy& copy,
             const platform::FileMetadata& opened, const platform::ContentSum& read,
             std::string& error) {
    // An edit saved meanwhile would be lost under the copy of the older
    // text, and a copy that another program truncated or wrote into would
    // take the script's place broken.
    if (!run.files.checkUnchanged(path, opened, error) || !copy.file().checkWritten(error)) {
        return false;
    }
    ScriptKeeping* keeping = run.keeping;
    if (keeping != nullptr) {
        keeping->aboutToReplace(path, read);
    }
    std::string kept;
    platform::JournalFolder* journal = keeping ? keeping->placeFor(path, kept) : nullptr;
    if (journal == nullptr) {
        return copy.replace(path, error);
    }
    const platform::Keeping outcome =
        copy.replaceKeeping(path, *journal, kept, opened, read, error);
    // Where the journal holds the old file the record names it for the
    // undo, even if the copy did not then take the script's place.
    if (outcome == platform::Keeping::kept || outcome == platform::Keeping::failedOldKept) {
        keeping->kept(path, kept, opened, read, copy.file().written());
    } else if (outcome == platform::Keeping::notKept) {
        keeping->notKept(path, error);
    }
    return outcome == platform::Keeping::kept || outcome == platform::Keeping::notKept;
}

} // namespace

void updateFile(const Run& run, const std::string& path, CopyBeside beside) {
    if (run.interrupted()) {
        return;
    }
    FlushWhenDone flush(run.reports);
    const std::string copyPath = path + temporarySuffix;
    std::string error;
    platform::FileMetadata metadata;
    std::unique_ptr<platform::ScriptFile> script = run.files.openScript(path, metadata, error);
    if (script && metadata.receivesReports) {
        run.print(texts::receivesReports(path));
        return;
    }
    ScriptReader reader(run);
    const bool begins = script && reader.readFirst(*script, error);
    if (begins && reader.isUtf16()) {
        run.print(texts::utf16Text(path));
        return;
    }
    // Begun only now: neither the run's own log nor a script left as it is
    // is one the account may count.
    const int earlierPasses = run.observer.scriptBegun(path);
    if (begins) {
        // A look that cannot read to the end is left to the copy, which
        // meets the same fault and says so, or reads the script whole.
        const LookResult look = lookAtScript(reader, earlierPasses, nullptr);
        if (look.finding == LookFinding::noChange) {
            leaveAlone(run, path, beside, reader, look, earlierPasses);
            return;
        }
        // The copy would be given up at its first read: none is made.
        if (run.interrupted()) {
            run.print(texts::updating(path));
            reportFailure(run, texts::failedToUpdate(path, texts::interrupted));
            return;
        }
    }
    if (begins && run.keeping != nullptr) {
        run.keeping->needRoom(path, metadata.size);
    }
    UncommittedCopy copy(begins ? run.files.createCopy(copyPath, metadata.size, error) : nullptr,
                         copyPath);
    run.print(texts::updating(path));
    auto fail = [&](const std::string& reason) {
        script.reset();
        reportFailure(run, texts::failedToUpdate(path, copy.discard(reason)));
    };
    if (!begins) {
        fail(error);
        return;
    }
    CopyResult result;
    platform::ContentSum read;
    if (!writeCopy(run, path, copy, reader, {metadata.size, earlierPasses}, error, result, read)) {
        fail(result.failure);
        return;
    }
    // A copy the look could not foresee (it met a fault the copy did not)
    // that changes no line's text is no reason to give the script a new
    // file either.
    if (result.rewritten == 0) {
        script.reset();
        if (!copy.remove(error)) {
            reportFailure(run, texts::failedToUpdate(path, error));
            return;
        }
        run.observer.scriptLeftAlone(path, {result.changes, result.skips});
        return;
    }
    // A read-only script is not replaced, so its copy needs no permissions.
    if (!metadata.readOnly && !copy.file().applyMetadata(metadata, error)) {
        fail(error);
        return;
    }
    script.reset();
    if (!copy.close(error)) {
        fail(error);
        return;
    }
    if (metadata.readOnly) {
        // The finished copy stays beside the script for the user to take or leave.
        copy.keep();
        fail(std::string(texts::readOnly));
        return;
    }
    if (!publish(run, path, copy, metadata, read, error)) {
        fail(error);
        return;
    }
    run.observer.scriptUpdated(path, {result.changes, result.skips});
}

} // namespace tessam
