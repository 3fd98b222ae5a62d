#include "platform/disk_file_system.h"
#include "platform/win32_support.h"
#include "settings/texts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tessam::platform {

using win32::calls;
using win32::errorText;
using win32::identityOf;
using win32::largestTransfer;
using win32::lastErrorText;
using win32::OwnedHandle;
using win32::sizeOf;
using win32::systemPath;
using win32::timeOf;

namespace {

// The last change to the file's contents or attributes, from the file system
// itself: BY_HANDLE_FILE_INFORMATION does not carry it.
bool changeTimeOf(HANDLE file, std::int64_t& changed) {
    FILE_BASIC_INFO basic{};
    if (!calls().GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    changed = basic.ChangeTime.QuadPart;
    return true;
}

class DiskScript final : public ScriptFile {
public:
    explicit DiskScript(OwnedHandle file) : file_(std::move(file)) {}

    bool read(char* buffer, std::size_t capacity, std::size_t& count, std::string& error) override {
        DWORD wanted = static_cast<DWORD>(capacity < largestTransfer ? capacity : largestTransfer);
        DWORD got = 0;
        // The handle is binary: a 0x1A byte is data like any other, not the
        // end of the file as in the C runtime's text mode.
        if (!calls().ReadFile(file_.get(), buffer, wanted, &got, nullptr)) {
            error = lastErrorText();
            return false;
        }
        count = got;
        return true;
    }

    bool rewind(std::string& error) override {
        LARGE_INTEGER start{};
        if (!calls().SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) {
            error = lastErrorText();
            return false;
        }
        return true;
    }

private:
    OwnedHandle file_;
};

} // namespace

std::unique_ptr<ScriptFile> DiskFileSystem::openScript(const std::string& path,
                                                       FileMetadata& metadata, std::string& error) {
    // Full sharing: an editor that holds the script open must not stop the
    // run, and the copy will take the script's place by a rename later.
    OwnedHandle opened{calls().CreateFileA(systemPath(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                           nullptr)};
    if (!opened.valid()) {
        DWORD code = calls().GetLastError();
        // A folder cannot be opened this way at all; it fails as "access
        // denied", which would mislead the user.
        DWORD attributes = calls().GetFileAttributesA(systemPath(path).c_str());
        bool folder = attributes != INVALID_FILE_ATTRIBUTES &&
                      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        error = folder ? std::string(texts::notRegularFile) : errorText(code);
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (calls().GetFileType(opened.get()) != FILE_TYPE_DISK ||
        !calls().GetFileInformationByHandle(opened.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = texts::notRegularFile;
        return nullptr;
    }
    metadata.readOnly = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    metadata.mode = 0;
    metadata.owner = 0;
    metadata.group = 0;
    metadata.identity = identityOf(information);
    metadata.atName = metadata.identity;
    metadata.receivesReports = metadata.identity == reportFiles_.output ||
                               metadata.identity == reportFiles_.error;
    metadata.size = sizeOf(information);
    metadata.modified = timeOf(information.ftLastWriteTime);
    if (!changeTimeOf(opened.get(), metadata.changed)) {
        error = lastErrorText();
        return nullptr;
    }
    return std::make_unique<DiskScript>(std::move(opened));
}

bool DiskFileSystem::checkUnchanged(const std::string& path, const FileMetadata& opened,
                                    std::string& error) {
    OwnedHandle now{calls().CreateFileA(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr)};
    BY_HANDLE_FILE_INFORMATION information{};
    std::int64_t changed = 0;
    if (!now.valid() || !calls().GetFileInformationByHandle(now.get(), &information) ||
        !changeTimeOf(now.get(), changed) || identityOf(information) != opened.identity ||
        sizeOf(information) != opened.size ||
        timeOf(information.ftLastWriteTime) != opened.modified || changed != opened.changed) {
        error = texts::changedMeanwhile;
        return false;
    }
    return true;
}

} // namespace tessam::platform
