#include "rewrite/update_file.h"

#include "platform/platform.h"
#include "rewrite/line_copier.h"

namespace tessam {

LineEnds copyLineEnds() { return platform::writesCrLfLineEnds ? LineEnds::CrLf : LineEnds::Kept; }

void reportFailure(const RunOperations& run, std::string_view what, const std::string& path,
                   const std::string& reason) {
    print(run, "Failed to " + std::string(what) + " " + path + ": " + reason + "\n");
    if (run.failureReported != nullptr) {
        run.failureReported(run.files.context);
    }
}

namespace {

// The script, open for reading until the update is done with it.
struct OpenScript {
    const platform::FileOperations& files;
    platform::FileHandle handle;
    bool open = false;

    ~OpenScript() { close(); }
    void close() {
        if (open) {
            files.closeScript(files.context, handle);
            open = false;
        }
    }
};

// The copy beside the script. Unless it took the script's place, or is kept
// for the user, it is removed when the update is done with it; its lock is
// let go of only after that.
struct UncommittedCopy {
    const platform::FileOperations& files;
    const std::string& path;
    platform::FileHandle handle;
    bool exists = false;
    bool open = false;
    bool committed = false;
    bool kept = false;

    ~UncommittedCopy() { discard(); }
    bool close(std::string& error) {
        if (!open) {
            return true;
        }
        open = false;
        return files.closeCopy(files.context, handle, error);
    }
    // What a failure line must add about the copy: that it stays, and why.
    std::string discard() {
        std::string ignored;
        close(ignored);
        std::string note;
        if (exists && kept) {
            note = "; the finished copy stays beside it as " + path;
        } else if (exists && !committed) {
            std::string error;
            if (!files.removeCopy(files.context, path, error)) {
                note = "; its copy " + path + " could not be removed: " + error;
            }
        }
        if (exists) {
            files.releaseCopy(files.context, handle);
        }
        exists = false;
        return note;
    }
};

ReadBytes readerOf(const OpenScript& script) {
    return [&script](char* buffer, std::size_t capacity, std::size_t& count, std::string& error) {
        if (platform::interruptionStatus() != 0) {
            error = "interrupted";
            return false;
        }
        return script.files.readScript(script.files.context, script.handle, buffer, capacity, count,
                                       error);
    };
}

WriteBytes writerOf(const UncommittedCopy& copy) {
    return [&copy](const char* data, std::size_t size, std::string& error) {
        return copy.files.writeCopy(copy.files.context, copy.handle, data, size, error);
    };
}

} // namespace

void updateFile(const RunOperations& run, const std::string& path) {
    if (platform::interruptionStatus() != 0) {
        return;
    }
    const platform::FileOperations& files = run.files;
    // Each script's reports reach the log before the next script is begun,
    // so that a run that is killed leaves a true record of what it finished.
    struct Flush {
        const platform::FileOperations& files;
        ~Flush() { files.flushPrinted(files.context); }
    } flush{files};

    const std::string copyPath = path + temporarySuffix;
    std::string error;
    platform::FileMetadata metadata;
    OpenScript script{files, {}};
    script.open = files.openScript(files.context, path, script.handle, metadata, error);
    if (script.open && metadata.receivesReports) {
        print(run, "Skipped " + path + ": this run's reports are written to it\n");
        return;
    }
    // Begun only now: the run's own log is no script the account may count.
    const int earlierPasses = run.beginScript != nullptr ? run.beginScript(files.context, path) : 0;
    UncommittedCopy copy{files, copyPath, {}};
    copy.open = script.open &&
                files.createCopy(files.context, copyPath, metadata.size, copy.handle, error);
    copy.exists = copy.open;
    print(run, "Updating " + path + "...\n");
    auto fail = [&](const std::string& reason) {
        script.close();
        reportFailure(run, "update", path, reason + copy.discard());
    };
    if (!copy.open) {
        fail(error);
        return;
    }

    auto printReports = [&run](std::string_view text) { print(run, text); };
    CopyResult result = copyLines(readerOf(script), writerOf(copy), copyLineEnds(), settingTable,
                                  earlierPasses, printReports);
    if (!result.copied) {
        fail(result.failure);
        return;
    }
    // A read-only script is not replaced, so its copy needs no permissions.
    if (!metadata.readOnly && !files.applyMetadata(files.context, copy.handle, metadata, error)) {
        fail(error);
        return;
    }
    script.close();
    if (!copy.close(error)) {
        fail(error);
        return;
    }
    if (metadata.readOnly) {
        // The finished copy stays beside the script for the user to take or leave.
        copy.kept = true;
        fail("the file is read-only");
        return;
    }
    // An edit saved meanwhile would be lost under the copy of the older text.
    if (!files.checkUnchanged(files.context, path, metadata, error) ||
        !files.replaceScript(files.context, copyPath, path, error)) {
        fail(error);
        return;
    }
    copy.committed = true;
    if (run.scriptUpdated != nullptr) {
        run.scriptUpdated(files.context, path, {result.changes, result.skips});
    }
}

} // namespace tessam
