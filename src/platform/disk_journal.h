#pragma once

// The journal folder of a root on the disk, reached through the root held.

#include "platform/disk_file.h"
#include "platform/paths.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tessam::platform {

// The length and hash of a file's bytes, read through `file` from its start.
bool hashOfFile(disk::File file, ContentSum& sum, std::string& error);

class DiskJournal final : public JournalFolder {
public:
    DiskJournal(std::string path, std::shared_ptr<const OpenFolder> folder, OwnedFile lock);
    DiskJournal(const DiskJournal&) = delete;
    DiskJournal& operator=(const DiskJournal&) = delete;

    const std::string& path() const override { return path_; }
    bool list(std::vector<std::string>& names, std::string& error) override;
    bool read(const std::string& name, std::string& bytes, std::string& error) override;
    bool append(const std::string& name, std::string_view bytes, std::string& error) override;
    bool remove(const std::string& name, std::string& error) override;
    void removeSoon(const std::string& name) override;

    const std::shared_ptr<const OpenFolder>& folder() const { return folder_; }
    // Where `name` in it is: through the folder held, and as a path.
    PlaceInFolder placeOf(const std::string& name) const { return {folder_, name}; }
    std::string pathOf(const std::string& name) const { return path_ + pathSeparator + name; }

private:
    void removeInTurn(const std::stop_token& closing);

    std::string path_;
    std::shared_ptr<const OpenFolder> folder_;
    // Held for as long as the journal is open; none where a journal only
    // looked at has no lock file.
    OwnedFile lock_;
    // The files being removed on a thread of their own, started with the
    // first; declared last, so that it is done before the lock above is
    // released.
    std::mutex guard_;
    std::condition_variable_any handedOver_;
    std::deque<std::string> toRemove_;
    std::jthread remover_;
};

} // namespace tessam::platform
