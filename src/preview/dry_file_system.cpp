#include "preview/dry_file_system.h"

#include "platform/dry_checks.h"
#include "platform/path_error.h"
#include "platform/paths.h"
#include "settings/texts.h"

#include <algorithm>

namespace tessam {
namespace {

using platform::ContentSum;
using platform::DryCopyFacts;
using platform::EntryKind;
using platform::EntryStatus;
using platform::FileIdentity;
using platform::FileMetadata;
using platform::JournalFolder;
using platform::JournalOpening;
using platform::Keeping;
using platform::pathSeparator;
using platform::Restoring;
using platform::ScriptCopy;

// A journal as a dry run sees it: what the real one holds, if there is one,
// read as it is, and nothing ever written into it or removed from it.
class DryJournal final : public JournalFolder {
public:
    // `place` is where the journal is, or would be made: the journal itself,
    // or its root where there is none yet.
    DryJournal(std::string path, std::string place, std::unique_ptr<JournalFolder> real)
        : path_(std::move(path)), place_(std::move(place)), real_(std::move(real)) {}

    const std::string& path() const override { return path_; }
    const std::string& place() const { return place_; }
    bool list(std::vector<std::string>& names, std::string& error) override {
        names.clear();
        return real_ == nullptr || real_->list(names, error);
    }
    bool read(const std::string& name, std::string& bytes, std::string& error) override {
        if (real_ == nullptr) {
            error = platform::pathError(path_ + pathSeparator + name, texts::notInJournal);
            return false;
        }
        return real_->read(name, bytes, error);
    }
    bool append(const std::string&, std::string_view, std::string&) override { return true; }
    bool remove(const std::string&, std::string&) override { return true; }
    void removeSoon(const std::string&) override {}

private:
    std::string path_;
    std::string place_;
    std::unique_ptr<JournalFolder> real_;
};

// Whether the old file of `script` could be kept in `journal`: not where
// the journal lies on another volume than the script's folder, and then
// the run replaces the script as it would without a journal.
bool keepable(DryFileSystem& files, JournalFolder& journal, const std::string& script,
              std::string& error) {
    const auto* dry = dynamic_cast<const DryJournal*>(&journal);
    return dry == nullptr || platform::checkKeepable(files, script, dry->place(), error);
}

// A copy that this run makes where it made and removed one before: nothing
// is written, and every step succeeds but for the keeping of the old file,
// which meets the journal the first copy met.
class FreshCopy : public ScriptCopy {
public:
    explicit FreshCopy(DryFileSystem& files) : files_(files) {}

    bool write(const char*, std::size_t, std::string&) override { return true; }
    bool applyMetadata(const FileMetadata&, std::string&) override { return true; }
    bool close(std::string&) override { return true; }
    bool checkWritten(std::string&) override { return true; }
    bool remove(std::string&) override { return true; }
    bool replace(const std::string&, std::string&) override { return true; }
    ContentSum written() const override { return {}; }
    Keeping replaceKeeping(const std::string& script, JournalFolder& journal, const std::string&,
                           const FileMetadata&, const ContentSum&, std::string& error) override {
        return keepable(files_, journal, script, error) ? Keeping::kept : Keeping::notKept;
    }

private:
    DryFileSystem& files_;
};

// The copy a dry run would have made: nothing is written, and each step
// that could fail is checked against what stands at its path. Its writes,
// permissions and close are a fresh copy's: a leftover that the run could
// not give the script's permissions is another user's, refused as the copy
// is made, and what only writing shows is not foreseen.
class DryCopy final : public FreshCopy {
public:
    DryCopy(DryFileSystem& files, const std::string& path, DryCopyFacts facts)
        : FreshCopy(files), files_(files), path_(path), facts_(std::move(facts)) {}

    bool remove(std::string& error) override {
        if (!platform::checkCopyRemovable(files_, path_, facts_, error)) {
            return false;
        }
        files_.noteRemoved(path_);
        return true;
    }

    bool replace(const std::string& script, std::string& error) override {
        if (!platform::checkScriptReplaceable(files_, path_, script, facts_, error)) {
            return false;
        }
        files_.noteReplaced(path_, script);
        return true;
    }

    // What would be kept is not foreseen apart from the replacement itself
    // and a journal on another volume. The old file keeps a name in the
    // journal, so the script's file loses none; where none could be kept
    // the copy replaces the script as it would without a journal.
    Keeping replaceKeeping(const std::string& script, JournalFolder& journal, const std::string&,
                           const FileMetadata&, const ContentSum&, std::string& error) override {
        if (!platform::checkScriptReplaceable(files_, path_, script, facts_, error)) {
            return Keeping::failed;
        }
        if (!keepable(files_, journal, script, error)) {
            files_.noteReplaced(path_, script);
            return Keeping::notKept;
        }
        files_.noteReplacedKeeping(path_);
        return Keeping::kept;
    }

private:
    DryFileSystem& files_;
    std::string path_;
    DryCopyFacts facts_;
};

} // namespace

std::unique_ptr<JournalFolder>
DryFileSystem::openJournal(const std::string& root, JournalOpening opening, std::string& error) {
    std::unique_ptr<JournalFolder> real = wrapped_.openJournal(root, JournalOpening::look, error);
    if (real == nullptr && (!error.empty() || opening != JournalOpening::make)) {
        return nullptr;
    }
    std::string path =
        real ? real->path()
             : root + (root.ends_with(pathSeparator) ? "" : std::string(1, pathSeparator)) +
                   ".tessam";
    if (real == nullptr && !checkJournalCreatable(*this, root, path, error)) {
        return nullptr;
    }
    std::string place = real ? path : root;
    return std::make_unique<DryJournal>(std::move(path), std::move(place), std::move(real));
}

Restoring DryFileSystem::restoreKept(JournalFolder&, const std::string&, const std::string&,
                                     const ContentSum&, std::string& error) {
    error = texts::dryRunRestoresNothing;
    return Restoring::failed;
}

std::unique_ptr<ScriptCopy> DryFileSystem::createCopy(const std::string& path, std::uint64_t,
                                                      std::string& error) {
    if (account_.scriptInHandWasReplaced()) {
        return std::make_unique<FreshCopy>(*this);
    }
    DryCopyFacts facts;
    if (!platform::checkCopyCreatable(*this, path, facts, error)) {
        return nullptr;
    }
    return std::make_unique<DryCopy>(*this, path, std::move(facts));
}

// A copy made afresh where one was removed before is the run's own, and
// takes no name from any file.
void DryFileSystem::noteRemoved(const std::string& path) {
    if (gone_.insert(path).second) {
        namesTaken_.push_back(path);
    }
}

// A script the run has replaced once is the run's own file from then on,
// and a later pass over it makes no dry copy: each script's name is taken
// here once at most.
void DryFileSystem::noteReplacedKeeping(const std::string& copy) { gone_.insert(copy); }

void DryFileSystem::noteReplaced(const std::string& copy, const std::string& script) {
    gone_.insert(copy);
    namesTaken_.push_back(script);
}

bool DryFileSystem::lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                           std::string& error) {
    if (gone_.contains(path)) {
        status = EntryStatus{};
        return true;
    }
    if (!wrapped_.lookUp(path, followLinks, status, error)) {
        return false;
    }
    // Only a file with more than one name can have lost one and kept this.
    if (status.kind == EntryKind::regularFile && status.links > 1 &&
        (!namesTaken_.empty() || !takenFromFile_.empty())) {
        status.links -= std::min(status.links - 1, namesTakenFrom(path));
    }
    return true;
}

std::uint64_t DryFileSystem::namesTakenFrom(const std::string& path) {
    // A name whose file had no other, or that was a link (replaced as the
    // link, its target keeping every name), leaves no file a name fewer.
    for (const std::string& name : namesTaken_) {
        EntryStatus was;
        std::string ignored;
        FileIdentity identity;
        if (wrapped_.lookUp(name, false, was, ignored) && was.kind == EntryKind::regularFile &&
            was.links > 1 && wrapped_.identity(name, identity)) {
            ++takenFromFile_[{identity.volume, identity.index}];
        }
    }
    namesTaken_.clear();
    FileIdentity identity;
    if (!wrapped_.identity(path, identity)) {
        return 0;
    }
    auto found = takenFromFile_.find({identity.volume, identity.index});
    return found == takenFromFile_.end() ? 0 : found->second;
}

std::uint32_t DryFileSystem::attributes(const std::string& path) {
    return wrapped_.attributes(path);
}

std::unique_ptr<platform::HeldFolder> DryFileSystem::holdFolder(const std::string& path,
                                                                std::string& error) {
    return wrapped_.holdFolder(path, error);
}

bool DryFileSystem::listFolder(const std::string& folder,
                               std::vector<platform::DirectoryEntry>& entries, std::string& error) {
    return wrapped_.listFolder(folder, entries, error);
}

bool DryFileSystem::identity(const std::string& path, FileIdentity& identity) {
    return wrapped_.identity(path, identity);
}

bool DryFileSystem::realPath(const std::string& path, std::string& real, std::string& error) {
    return wrapped_.realPath(path, real, error);
}

std::unique_ptr<platform::ScriptFile>
DryFileSystem::openScript(const std::string& path, FileMetadata& metadata, std::string& error) {
    return wrapped_.openScript(path, metadata, error);
}

bool DryFileSystem::checkUnchanged(const std::string& path, const FileMetadata& opened,
                                   std::string& error) {
    return wrapped_.checkUnchanged(path, opened, error);
}

bool DryFileSystem::freeSpace(const std::string& path, std::uint64_t& bytes) {
    return wrapped_.freeSpace(path, bytes);
}

bool DryFileSystem::readSymbolicLink(const std::string& path, std::string& target) {
    return wrapped_.readSymbolicLink(path, target);
}

bool DryFileSystem::mayAccess(const std::string& path, unsigned access, std::string& error) {
    return wrapped_.mayAccess(path, access, error);
}

platform::Caller DryFileSystem::caller() { return wrapped_.caller(); }

} // namespace tessam
