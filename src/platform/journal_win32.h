#pragma once

// A journal folder as Windows holds it, for the copies that keep a script's
// old file in it.

#include "platform/file_system.h"
#include "platform/win32_support.h"

#include <string>

namespace tessam::platform {

class Win32Journal final : public JournalFolder {
public:
    Win32Journal(std::string path, win32::OwnedHandle folder, win32::OwnedHandle lock)
        : path_(std::move(path)), folder_(std::move(folder)), lock_(std::move(lock)) {}

    const std::string& path() const override { return path_; }
    bool list(std::vector<std::string>& names, std::string& error) override;
    bool read(const std::string& name, std::string& bytes, std::string& error) override;
    bool append(const std::string& name, std::string_view bytes, std::string& error) override;
    bool remove(const std::string& name, std::string& error) override;
    // Windows frees a file's clusters without a wait: removed at once.
    void removeSoon(const std::string& name) override {
        std::string ignored;
        remove(name, ignored);
    }

    // The path of `name` in it.
    std::string pathOf(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
    // Shared for reading and writing but not for deletion: the journal
    // cannot be renamed or replaced while a run works in it.
    win32::OwnedHandle folder_;
    win32::OwnedHandle lock_;
};

// The length and hash of the file open as `file`, read from its start.
bool hashOfFile(HANDLE file, ContentSum& sum, std::string& error);

// Whether the file at `path` is the one `opened` describes, with the bytes
// `read`; true where that cannot be told.
bool isAsRead(const std::string& path, const FileMetadata& opened, const ContentSum& read);

} // namespace tessam::platform
