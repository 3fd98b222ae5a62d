#include "rewrite/update_file.h"

#include "platform/content_hash.h"
#include "platform/paths.h"
#include "rewrite/line_copier.h"
#include "rewrite/script_reader.h"
#include "settings/texts.h"

#include <algorithm>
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

// Where the update has taken the copy beside the script, in the states of
// a copy's life (platform/disk_copy.h). Whatever becomes of the update, a
// copy that is neither committed nor kept is removed, and only then is its
// lock released (by the copy itself, as it goes).
class UncommittedCopy {
public:
    UncommittedCopy(std::unique_ptr<platform::ScriptCopy> file, const std::string& path)
        : file_(std::move(file)), path_(path), state_(file_ ? State::open : State::gone) {}
    ~UncommittedCopy() { discard({}); }
    UncommittedCopy(const UncommittedCopy&) = delete;
    UncommittedCopy& operator=(const UncommittedCopy&) = delete;

    bool exists() const { return state_ != State::gone; }
    platform::ScriptCopy& file() { return *file_; }

    bool close(std::string& error) {
        if (state_ != State::open) {
            return true;
        }
        state_ = State::closed;
        return file_->close(error);
    }

    bool replace(const std::string& script, std::string& error) {
        if (!file_->replace(script, error)) {
            return false;
        }
        state_ = State::committed;
        return true;
    }

    platform::Keeping replaceKeeping(const std::string& script, platform::JournalFolder& journal,
                                     const std::string& kept, const platform::FileMetadata& opened,
                                     const platform::ContentSum& read, std::string& error) {
        const platform::Keeping keeping =
            file_->replaceKeeping(script, journal, kept, opened, read, error);
        if (keeping == platform::Keeping::kept || keeping == platform::Keeping::notKept) {
            state_ = State::committed;
        }
        return keeping;
    }

    void keep() { state_ = State::kept; }

    // A copy made once more in the place of one removed.
    void renew(std::unique_ptr<platform::ScriptCopy> file) {
        file_ = std::move(file);
        state_ = file_ ? State::open : State::gone;
    }

    // Closes and removes the copy; false, with the reason, when either
    // fails (a copy that would not close is still removed as it goes).
    bool remove(std::string& error) {
        if (!close(error)) {
            return false;
        }
        const bool removed = file_->remove(error);
        if (!removed) {
            error = texts::copyNotRemoved(path_, error);
        }
        file_.reset();
        state_ = State::gone;
        return removed;
    }

    // The reason a failure line gives, with what it must add about the
    // copy: that it stays, and why.
    std::string discard(const std::string& failure) {
        std::string ignored;
        close(ignored);
        std::string reason = failure;
        if (state_ == State::kept) {
            reason = texts::finishedCopyStays(failure, path_);
        } else if (state_ == State::closed) {
            std::string error;
            if (!file_->remove(error)) {
                reason = texts::copyNotRemovedAfter(failure, path_, error);
            }
        }
        file_.reset();
        state_ = State::gone;
        return reason;
    }

private:
    enum class State { open, closed, committed, kept, gone };

    std::unique_ptr<platform::ScriptCopy> file_;
    const std::string& path_;
    State state_;
};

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

ReadBytes readerOf(ScriptReader& script) {
    return [&script](std::string_view& bytes, std::string& error) {
        return script.read(bytes, error);
    };
}

// `read` gets what the copy read of the script: all of it, once the copy is
// complete. The first `printedBefore` reports are left out, a copy given up
// before this one having printed them; `printed` counts them all.
CopyResult copyScript(const Run& run, ScriptReader& script, platform::ScriptCopy& copy,
                      int earlierPasses, platform::ContentHash& readHash, int printedBefore,
                      int& printed) {
    ReadBytes read = [&script, &readHash](std::string_view& bytes, std::string& error) {
        if (!script.read(bytes, error)) {
            return false;
        }
        readHash.add(bytes.data(), bytes.size());
        return true;
    };
    WriteBytes write = [&copy](const char* data, std::size_t size, std::string& error) {
        return copy.write(data, size, error);
    };
    printed = 0;
    PrintText print = [&run, &printed, printedBefore](std::string_view text) {
        if (printed++ >= printedBefore) {
            run.print(text);
        }
    };
    return copyLines(read, write, copyLineEnds(), settingTable, earlierPasses, print);
}

// Whether a copy failed for want of room on its volume, and nothing else.
bool ranOutOfRoom(const std::string& copyPath, const std::string& failure) {
    return failure == copyPath + ": " + platform::diskFullText();
}

// The room looked at before the copy was made was taken meanwhile (another
// program filling the volume): whether the copy is worth making once more.
// The journal's oldest runs make way; where none is left, nothing more is
// kept, and the copy is made once more only if the volume now shows room
// for it.
bool roomMadeAgain(const Run& run, const std::string& path, std::uint64_t bytes, bool& lastTry) {
    if (run.keeping == nullptr || lastTry || run.interrupted()) {
        return false;
    }
    switch (run.keeping->makeWay(path, bytes)) {
    case MadeWay::olderRunsRemoved:
        return true;
    case MadeWay::keepingStopped: {
        lastTry = true;
        std::uint64_t free = 0;
        return run.files.freeSpace(path, free) && free >= bytes;
    }
    case MadeWay::nothing:
        break;
    }
    return false;
}

LookResult lookAtScript(ScriptReader& script, int earlierPasses, const PrintText* print) {
    ReadBytes read = readerOf(script);
    return lookAtLines(read, copyLineEnds(), settingTable, earlierPasses, print);
}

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

// A script in which no line's text changes keeps its file: its name, its
// links, its time, its line ends. What the look found is printed by a
// second reading, the look having printed nothing, in case it led to a copy
// after all.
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
    switch (copy.replaceKeeping(path, *journal, kept, opened, read, error)) {
    case platform::Keeping::kept:
        keeping->kept(path, kept, opened, read, copy.file().written());
        return true;
    case platform::Keeping::notKept:
        keeping->notKept(path, error);
        return true;
    case platform::Keeping::failedOldKept:
        // The journal holds the old file: the record names it for the undo.
        keeping->kept(path, kept, opened, read, copy.file().written());
        return false;
    case platform::Keeping::failed:
        break;
    }
    return false;
}

// What a script's copy is made from, besides the script itself.
struct CopyMaking {
    std::uint64_t bytes = 0;
    int earlierPasses = 0;
};

// Writes the script into its copy; `created` is why the copy could not be
// made, where it was not. A copy that runs out of room is removed and made
// once more while room can be made for it (roomMadeAgain), each report told
// once. False, with the reason in `result`, where no copy was completed.
bool writeCopy(const Run& run, const std::string& path, UncommittedCopy& copy, ScriptReader& reader,
               const CopyMaking& making, std::string created, CopyResult& result,
               platform::ContentSum& read) {
    const std::string copyPath = path + temporarySuffix;
    int printedBefore = 0;
    bool lastTry = false;
    for (;;) {
        std::string failure = created;
        int printed = 0;
        if (copy.exists() && !reader.restart(failure)) {
            result.failure = failure;
            return false;
        }
        if (copy.exists()) {
            platform::ContentHash readHash;
            result = copyScript(run, reader, copy.file(), making.earlierPasses, readHash,
                                printedBefore, printed);
            if (result.copied) {
                read = {readHash.length(), readHash.value()};
                return true;
            }
            failure = result.failure;
        }
        result.failure = failure;
        if (!ranOutOfRoom(copyPath, failure)) {
            return false;
        }
        printedBefore = std::max(printedBefore, printed);
        // Its blocks freed before the room is looked at again.
        if (std::string reason = copy.discard(result.failure); reason != result.failure) {
            result.failure = std::move(reason);
            return false;
        }
        if (!roomMadeAgain(run, path, making.bytes, lastTry)) {
            return false;
        }
        copy.renew(run.files.createCopy(copyPath, making.bytes, created));
    }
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
