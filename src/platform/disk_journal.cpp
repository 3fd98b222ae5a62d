// The journal of a root: made, locked, its files, and a kept file put back.

#include "platform/disk_journal.h"
#include "platform/content_hash.h"
#include "platform/interruptions.h"
#include "platform/path_error.h"
#include "platform/paths.h"
#include "settings/texts.h"

#include <array>
#include <chrono>
#include <cstring>

namespace tessam::platform {
namespace {

constexpr const char* journalName = ".tessam";
constexpr const char* lockName = "lock";
constexpr const char* ignoreName = ".gitignore";

// Hands `take` each piece of `file` from where it stands to its end.
template <typename TakePiece> bool readToEnd(disk::File file, TakePiece take, std::string& error) {
    std::array<char, 65536> buffer{};
    for (;;) {
        std::size_t count = 0;
        if (!disk::readSome(file, buffer.data(), buffer.size(), count, error)) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        take(buffer.data(), count);
    }
}

// A blocking lock would wait through Ctrl-C (POSIX restarts flock after
// the handler): a run waiting for another's lock tries again until it is
// free, and gives up ("interrupted") once the run is interrupted.
bool lockWhole(disk::File file, std::string& error) {
    bool busy = false;
    while (!disk::tryLock(file, busy, error)) {
        if (!busy) {
            return false;
        }
        if (interruptionNoted()) {
            error = texts::interrupted;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What is kept is the user's own, not the mod's: a repository of the mod
// leaves it out.
bool writeIgnore(const DiskJournal& journal, std::string& error) {
    disk::Failure failure;
    OwnedFile ignore = disk::open(journal.placeOf(ignoreName), journal.pathOf(ignoreName),
                                  disk::Access::newFile, failure);
    if (!ignore.valid() || !disk::writeAll(ignore.get(), "*\n", error)) {
        error = pathError(journal.pathOf(ignoreName), ignore.valid() ? error : failure.text);
        return false;
    }
    return true;
}

// The journal folder at `place`, held: never a link, and the running
// user's own (another user's folder would hand them every script kept in
// it). Null otherwise, with the reason as a report gives it, `missing`
// where there is none.
std::shared_ptr<const OpenFolder>
openJournalFolder(const PlaceInFolder& place, const std::string& path, disk::Failure& failure) {
    std::shared_ptr<const OpenFolder> folder = disk::openOwnFolder(place, path, failure);
    disk::FileStatus status;
    if (folder == nullptr || !disk::statusOf(disk::fileOf(*folder), status, failure.text)) {
        failure.text = failure.link ? texts::linkOrNotFolder(path) : pathError(path, failure.text);
        return nullptr;
    }
    if (status.kind != EntryKind::folder) {
        failure.text = texts::linkOrNotFolder(path);
        return nullptr;
    }
    if (disk::ownedByAnother(*folder, status)) {
        failure.text = texts::belongsToAnotherUser(path);
        return nullptr;
    }
    return folder;
}

} // namespace

bool hashOfFile(disk::File file, ContentSum& sum, std::string& error) {
    ContentHash hash;
    if (!disk::rewind(file, error) ||
        !readToEnd(
            file, [&hash](const char* piece, std::size_t size) { hash.add(piece, size); }, error)) {
        return false;
    }
    sum = {hash.length(), hash.value()};
    return true;
}

DiskJournal::DiskJournal(std::string path, std::shared_ptr<const OpenFolder> folder, OwnedFile lock)
    : path_(std::move(path)), folder_(std::move(folder)), lock_(std::move(lock)) {}

bool DiskJournal::list(std::vector<std::string>& names, std::string& error) {
    names.clear();
    std::vector<DirectoryEntry> entries;
    if (!disk::listEntries(folder_.get(), path_, entries, error)) {
        error = pathError(path_, error);
        return false;
    }
    for (DirectoryEntry& entry : entries) {
        if (entry.name != "." && entry.name != "..") {
            names.push_back(std::move(entry.name));
        }
    }
    return true;
}

bool DiskJournal::read(const std::string& name, std::string& bytes, std::string& error) {
    bytes.clear();
    disk::Failure failure;
    const OwnedFile file = disk::open(placeOf(name), pathOf(name), disk::Access::ownFile, failure);
    disk::FileStatus status;
    if (!file.valid() || !disk::statusOf(file.get(), status, error)) {
        error = pathError(pathOf(name), file.valid() ? error : failure.text);
        return false;
    }
    if (status.kind != EntryKind::regularFile) {
        error = pathError(pathOf(name), texts::notRegularFile);
        return false;
    }
    if (!readToEnd(
            file.get(),
            [&bytes](const char* piece, std::size_t size) { bytes.append(piece, size); }, error)) {
        error = pathError(pathOf(name), error);
        return false;
    }
    return true;
}

bool DiskJournal::append(const std::string& name, std::string_view bytes, std::string& error) {
    disk::Failure failure;
    OwnedFile file = disk::open(placeOf(name), pathOf(name), disk::Access::append, failure);
    if (!file.valid()) {
        error = pathError(pathOf(name), failure.text);
        return false;
    }
    if (!disk::writeAll(file.get(), bytes, error) || !file.close(error)) {
        error = pathError(pathOf(name), error);
        return false;
    }
    return true;
}

bool DiskJournal::remove(const std::string& name, std::string& error) {
    disk::Failure failure;
    if (!disk::removeAt(placeOf(name), pathOf(name), failure) && !failure.missing) {
        error = pathError(pathOf(name), failure.text);
        return false;
    }
    return true;
}

void DiskJournal::removeSoon(const std::string& name) {
    if (disk::removalWaits && !remover_.joinable()) {
        disk::withoutSignals([this] {
            try {
                remover_ =
                    std::jthread([this](const std::stop_token& closing) { removeInTurn(closing); });
            } catch (...) {
                // Without a thread the file goes here and now.
            }
        });
    }
    if (!remover_.joinable()) {
        std::string ignored;
        remove(name, ignored);
        return;
    }
    {
        std::lock_guard lock(guard_);
        toRemove_.push_back(name);
    }
    handedOver_.notify_one();
}

// Until the journal is closed, and then until every file handed over is
// removed.
void DiskJournal::removeInTurn(const std::stop_token& closing) {
    std::unique_lock lock(guard_);
    while (handedOver_.wait(lock, closing, [this] { return !toRemove_.empty(); })) {
        const std::string next = std::move(toRemove_.front());
        toRemove_.pop_front();
        lock.unlock();
        std::string ignored;
        remove(next, ignored);
        lock.lock();
    }
}

std::unique_ptr<JournalFolder>
DiskFileSystem::openJournal(const std::string& root, JournalOpening opening, std::string& error) {
    error.clear();
    const bool endsInSeparator = !root.empty() &&
                                 std::strchr(pathSeparators, root.back()) != nullptr;
    const std::string path =
        root + (endsInSeparator ? "" : std::string(1, pathSeparator)) + journalName;
    // Reached through the root as the walk holds it, or by its path as
    // named where it is not held.
    const std::shared_ptr<const OpenFolder> held = heldAt(root);
    const PlaceInFolder place = held ? PlaceInFolder{held, journalName}
                                     : PlaceInFolder{nullptr, path};
    const bool create = opening == JournalOpening::make;
    bool made = false;
    if (create && !disk::makeFolder(place, path, made, error)) {
        error = pathError(path, error);
        return nullptr;
    }
    disk::Failure failure;
    std::shared_ptr<const OpenFolder> folder = openJournalFolder(place, path, failure);
    if (folder == nullptr) {
        if (!failure.missing || create) {
            error = failure.text;
        }
        return nullptr;
    }
    const std::string lockPath = path + pathSeparator + lockName;
    const bool looking = opening == JournalOpening::look;
    OwnedFile lock = disk::open({folder, lockName}, lockPath,
                                looking ? disk::Access::existingLock : disk::Access::lock, failure);
    // A journal only looked at that has no lock file is read unlocked: a
    // run that starts meanwhile makes the lock and writes its record as it
    // does while any program reads the journal.
    const bool noLockFile = looking && !lock.valid() && failure.missing;
    if (!noLockFile && (!lock.valid() || !lockWhole(lock.get(), error))) {
        error = pathError(lockPath, lock.valid() ? error : failure.text);
        return nullptr;
    }
    auto journal = std::make_unique<DiskJournal>(path, std::move(folder), std::move(lock));
    if (made && !writeIgnore(*journal, error)) {
        return nullptr;
    }
    return journal;
}

Restoring DiskFileSystem::restoreKept(JournalFolder& journal, const std::string& kept,
                                      const std::string& script, const ContentSum& written,
                                      std::string& error) {
    const auto* held = dynamic_cast<const DiskJournal*>(&journal);
    if (held == nullptr) {
        error = texts::notOnThisFileSystem(journal.path());
        return Restoring::failed;
    }
    const PlaceInFolder place = placeOf(script);
    disk::Failure failure;
    OwnedFile current = disk::open(place, script, disk::Access::ownFile, failure);
    if (!current.valid()) {
        if (failure.missing || failure.link) {
            return failure.missing ? Restoring::gone : Restoring::changed;
        }
        error = failure.text;
        return Restoring::failed;
    }
    disk::FileStatus found;
    ContentSum holds;
    if (!disk::statusOf(current.get(), found, error) ||
        (found.kind == EntryKind::regularFile && !hashOfFile(current.get(), holds, error))) {
        return Restoring::failed;
    }
    if (found.kind != EntryKind::regularFile || holds != written) {
        return Restoring::changed;
    }
    return disk::putBack(*held, kept, place, script, current, found, error);
}

} // namespace tessam::platform
