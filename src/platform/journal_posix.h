#pragma once

// A journal folder as POSIX holds it, for the copies that keep a script's
// old file in it.

#include "platform/file_system.h"
#include "platform/open_folder_posix.h"
#include "platform/posix_support.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    void removeSoon(const std::string& name) override;
    ~PosixJournal() override;
    PosixJournal(const PosixJournal&) = delete;
    PosixJournal& operator=(const PosixJournal&) = delete;

    int descriptor() const;
    const std::shared_ptr<const OpenFolder>& folder() const { return folder_; }

private:
    std::string path_;
    std::shared_ptr<const OpenFolder> folder_;
    // Held for as long as the journal is open.
    posix::OwnedDescriptor lock_;
    // The files being removed on a thread of their own, which is done before
    // the lock above is let go of. Started with the first.
    std::mutex guard_;
    std::condition_variable handedOver_;
    std::deque<std::string> toRemove_;
    bool ending_ = false;
    std::thread remover_;
};

} // namespace tessam::platform
