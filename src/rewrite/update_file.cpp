#include "rewrite/update_file.h"

#include "platform/platform.h"
#include "rewrite/line_copier.h"

namespace tessam {
namespace {

void reportFailure(const std::string& path, const std::string& reason) {
    platform::writeConsole("Failed to update " + path + ": " + reason + "\n");
}

// Fills the open copy from the open script; true when the copy is complete
// and ready to take the script's place.
bool writeCopy(platform::FileHandle script, platform::FileHandle copy,
               const platform::FileMetadata& metadata, std::string& error) {
    ReadBytes read = [script](char* buffer, std::size_t capacity, std::size_t& count,
                              std::string& readError) {
        // Asked before every piece, the last (empty) one included, so an
        // interrupted run leaves the script in hand as it was unless its
        // copy was already complete.
        if (platform::interruptionStatus() != 0) {
            readError = "interrupted";
            return false;
        }
        return platform::readFromFile(script, buffer, capacity, count, readError);
    };
    WriteBytes write = [copy](const char* data, std::size_t size, std::string& writeError) {
        return platform::writeToFile(copy, data, size, writeError);
    };
    LineEnds lineEnds = platform::writesCrLfLineEnds ? LineEnds::CrLf : LineEnds::Kept;
    CopyResult result = copyLines(read, write, lineEnds);
    if (!result.copied) {
        error = result.failure;
        return false;
    }
    return metadata.readOnly || platform::applyMetadata(copy, metadata, error);
}

} // namespace

void updateFile(const std::string& path) {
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
