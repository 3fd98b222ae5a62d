#pragma once

// A journal folder as POSIX holds it, for the copies that keep a script's
// old file in it.

#include "platform/file_system.h"
#include "platform/open_folder_posix.h"
#include "platform/posix_support.h"

#include <memory>
#include <string>

namespace tessam::platform {

// Exchanges two names in one step: each then names the other's file.
int exchangeNames(int fromFolder, const char* from, int toFolder, const char* to);
// A file system, or a kernel, that has no exchange of names.
bool noExchange(int code);
// The length and hash of a file's bytes, read through `fd` from its start.
bool hashOfFile(int fd, ContentSum& sum, std::string& error);

class PosixJournal final : public JournalFolder {
public:
    PosixJournal(std::string path, std::shared_ptr<const OpenFolder> folder,
                 posix::OwnedDescriptor lock);

    const std::string& path() const override { return path_; }
    bool list(std::vector<std::string>& names, std::string& error) override;
    bool read(const std::string& name, std::string& bytes, std::string& error) override;
    bool append(const std::string& name, std::string_view bytes, std::string& error) override;
    bool remove(const std::string& name, std::string& error) override;

    int descriptor() const;
    const std::shared_ptr<const OpenFolder>& folder() const { return folder_; }

private:
    std::string path_;
    std::shared_ptr<const OpenFolder> folder_;
    // Held for as long as the journal is open.
    posix::OwnedDescriptor lock_;
};

} // namespace tessam::platform
