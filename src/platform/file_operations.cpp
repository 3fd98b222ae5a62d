#include "platform/platform.h"

namespace tessam::platform {

// What each platform's source defines: the real steps, and the checks that
// answer for the steps of the copy in a dry run.
namespace steps {
std::uint32_t attributesOfPath(void* context, const std::string& path);
bool listFolder(void* context, const std::string& folder, std::vector<DirectoryEntry>& entries,
                std::string& error);
bool identityOfPath(void* context, const std::string& path, FileIdentity& identity);
bool openScript(void* context, const std::string& path, FileHandle& file, FileMetadata& metadata,
                std::string& error);
bool readScript(void* context, FileHandle file, char* buffer, std::size_t capacity,
                std::size_t& count, std::string& error);
void closeScript(void* context, FileHandle file);
bool createCopy(void* context, const std::string& path, std::uint64_t expectedSize,
                FileHandle& file, std::string& error);
bool writeCopy(void* context, FileHandle file, const char* data, std::size_t size,
               std::string& error);
bool applyMetadata(void* context, FileHandle file, const FileMetadata& metadata,
                   std::string& error);
bool closeCopy(void* context, FileHandle file, std::string& error);
bool removeCopy(void* context, const std::string& path, std::string& error);
void releaseCopy(void* context, FileHandle file);
bool checkUnchanged(void* context, const std::string& path, const FileMetadata& opened,
                    std::string& error);
bool replaceScript(void* context, const std::string& copy, const std::string& script,
                   std::string& error);

bool dryCreateCopy(void* context, const std::string& path, std::uint64_t expectedSize,
                   FileHandle& file, std::string& error);
bool dryApplyMetadata(void* context, FileHandle file, const FileMetadata& metadata,
                      std::string& error);
bool dryRemoveCopy(void* context, const std::string& path, std::string& error);
bool dryReplaceScript(void* context, const std::string& copy, const std::string& script,
                      std::string& error);
} // namespace steps

namespace {

void printToConsole(void*, std::string_view text) { writeConsole(text); }

void flushToConsole(void*) { flushConsole(); }

bool writeNothing(void*, FileHandle, const char*, std::size_t, std::string&) { return true; }

bool closeNothing(void*, FileHandle, std::string&) { return true; }

void releaseNothing(void*, FileHandle) {}

} // namespace

const FileOperations diskOperations = {
    nullptr,
    steps::attributesOfPath,
    steps::listFolder,
    steps::identityOfPath,
    steps::openScript,
    steps::readScript,
    steps::closeScript,
    steps::createCopy,
    steps::writeCopy,
    steps::applyMetadata,
    steps::closeCopy,
    steps::removeCopy,
    steps::releaseCopy,
    steps::checkUnchanged,
    steps::replaceScript,
    printToConsole,
    flushToConsole,
};

namespace {

// The disk's operations with the copy's steps made dry.
FileOperations dryOperations() {
    FileOperations dry = diskOperations;
    dry.createCopy = steps::dryCreateCopy;
    dry.writeCopy = writeNothing;
    dry.applyMetadata = steps::dryApplyMetadata;
    dry.closeCopy = closeNothing;
    dry.removeCopy = steps::dryRemoveCopy;
    dry.releaseCopy = releaseNothing;
    dry.replaceScript = steps::dryReplaceScript;
    return dry;
}

} // namespace

const FileOperations dryDiskOperations = dryOperations();

} // namespace tessam::platform
