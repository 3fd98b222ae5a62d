#include "rewrite/update_file.h"

#include "platform/platform.h"
#include "rewrite/line_copier.h"

namespace tessam {

ReadBytes scriptReader(platform::FileHandle script) {
    return [script](char* buffer, std::size_t capacity, std::size_t& count,
                    std::string& readError) {
        if (platform::interruptionStatus() != 0) {
            readError = "interrupted";
            return false;
        }
        return platform::readFromFile(script, buffer, capacity, count, readError);
    };
}

LineEnds copyLineEnds() { return platform::writesCrLfLineEnds ? LineEnds::CrLf : LineEnds::Kept; }

void reportFailure(const std::string& path, const std::string& reason) {
    platform::writeConsole("Failed to update " + path + ": " + reason + "\n");
}

namespace {

// Fills the open copy from the open script; true when the copy is complete
// and ready to take the script's place.
bool writeCopy(platform::FileHandle script, platform::FileHandle copy,
               const platform::FileMetadata& metadata, std::string& error) {
    WriteBytes write = [copy](const char* data, std::size_t size, std::string& writeError) {
        return platform::writeToFile(copy, data, size, writeError);
    };
    CopyResult result = copyLines(scriptReader(script), write, copyLineEnds());
    if (!result.copied) {
        error = result.failure;
        return false;
    }
    return metadata.readOnly || platform::applyMetadata(copy, metadata, error);
}

} // namespace

void updateFile(const std::string& path) {
    // A run interrupted before this script was begun leaves it alone.
    if (platform::interruptionStatus() != 0) {
        return;
    }
    const std::string temporaryPath = path + temporarySuffix;
    platform::FileHandle script;
    platform::FileHandle copy;
    platform::FileMetadata metadata;
    std::string error;
    bool scriptOpen = platform::openForReading(path, script, metadata, error);
    bool copyOpen = scriptOpen && platform::createForWriting(temporaryPath, copy, error);
    platform::writeConsole("Updating " + path + "...\n");
    if (!copyOpen) {
        if (scriptOpen) {
            std::string ignored;
            platform::closeFile(script, ignored);
        }
        reportFailure(path, error);
        return;
    }

    bool complete = writeCopy(script, copy, metadata, error);
    std::string ignored;
    platform::closeFile(script, ignored);
    // A full disk may only show when the copy is closed.
    std::string closeError;
    if (!platform::closeFile(copy, closeError) && complete) {
        complete = false;
        error = closeError;
    }
    if (!complete) {
        platform::removeFile(temporaryPath);
        reportFailure(path, error);
        return;
    }
    if (metadata.readOnly) {
        // The finished copy stays beside the script for the user to take or leave.
        reportFailure(path, "the file is read-only");
        return;
    }
    if (!platform::replaceFile(temporaryPath, path, error)) {
        platform::removeFile(temporaryPath);
        reportFailure(path, error);
    }
}

} // namespace tessam
