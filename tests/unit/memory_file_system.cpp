/*
 * Keeps a whole file tree in memory, as maps and sets of file bytes, folders, links, second names,
 * owners and flags, and serves the platform's file operations from it. Paths are relative to the
 * tree's root, which is the empty path. Operations resolve links through resolved and then apply
 * the refusals the tree records: frozen, shut, read-only, sticky, ownership and volume. Most
 * operations begin with fails, which counts the call, runs a test's meanwhile action and may
 * inject a failure or an interruption. Scripts, copies and journals opened here keep a reference
 * to the tree and record themselves in openFiles, locked or openJournals while they live.
 */
#include "memory_file_system.h"

#include "platform/paths.h"
#include "recorded.h"
#include "settings/texts.h"

#include <algorithm>
#include <cstring>

namespace tessam::testing {
namespace {

// Error texts that the tree's operations return.
const char* const notFound = "No such file or directory";
const char* const notPermitted = "Operation not permitted";
const char* const accessDenied = "Permission denied";
const char* const crossDevice = "Invalid cross-device link";

// As many links in a row as the system follows.
constexpr int linksFollowed = 40;

// Everything before the last separator; a name at the top of the tree has the root, the empty
// path, as its parent.
std::string parentOf(const std::string& path) {
    std::size_t last = path.rfind(platform::pathSeparator);
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::string nameOf(const std::string& path) {
    std::size_t last = path.rfind(platform::pathSeparator);
    return last == std::string::npos ? path : path.substr(last + 1);
}

// Because the root is the empty path, a name joined to it stays bare instead of gaining a leading
// separator.
std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + platform::pathSeparator + name;
}

// `path` with its "." and ".." parts taken out; ".." at the tree's root
// stays there, as at a system's.
std::string normalized(const std::string& path) {
    // Splits on the separator, drops empty parts (from doubled or leading separators) and ".", and
    // pops one part for each "..". So a, ., b, .., c give a joined with c, and a leading .. is
    // simply dropped. Letting start reach path.size() means the last part is still seen when there
    // is no separator after it.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(platform::pathSeparator, start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result = joined(result, part);
    }
    return result;
}

// Reads a tree file by its resolved path, keeping its own offset; it is listed in openFiles from
// construction to destruction.
class MemoryScript final : public platform::ScriptFile {
public:
    MemoryScript(MemoryFileSystem& tree, const std::string& path) : tree_(tree), path_(path) {
        tree_.openFiles.insert(path_);
    }
    // Erasing through find removes a single record of the path, so any other opening of it stays
    // recorded.
    ~MemoryScript() override { tree_.openFiles.erase(tree_.openFiles.find(path_)); }

    bool read(char* buffer, std::size_t capacity, std::size_t& count, std::string& error) override {
        if (tree_.fails("readScript", error)) {
            return false;
        }
        // The file is looked up on every read, so bytes changed meanwhile are seen and a file
        // removed meanwhile reads as empty.
        auto found = tree_.files.find(path_);
        const std::size_t size = found == tree_.files.end() ? 0 : found->second.size();
        // Small pieces, so that lines straddle reads.
        count = std::min({capacity, std::size_t{7}, size - std::min(size, offset_)});
        // count is 0 whenever the file is missing, so found is dereferenced only when it exists.
        if (count > 0) {
            std::memcpy(buffer, found->second.data() + offset_, count);
        }
        offset_ += count;
        return true;
    }

    bool rewind(std::string& error) override {
        if (tree_.fails("rewindScript", error)) {
            return false;
        }
        offset_ = 0;
        return true;
    }

private:
    MemoryFileSystem& tree_;
    std::string path_;
    std::size_t offset_ = 0;
};

class MemoryJournal final : public platform::JournalFolder {
public:
    // path_ is the journal's path under the root as given, while folder_ is the resolved tree
    // folder whose files are the journal's entries.
    MemoryJournal(MemoryFileSystem& tree, std::string path, std::string folder)
        : tree_(tree), path_(std::move(path)), folder_(std::move(folder)) {
        tree_.openJournals.insert(folder_);
    }
    ~MemoryJournal() override { tree_.openJournals.erase(folder_); }

    const std::string& path() const override { return path_; }
    // Where a file of it is in the tree.
    std::string entry(const std::string& name) const { return joined(folder_, name); }

    // Only files directly inside folder_ are listed; folders and anything deeper are not.
    bool list(std::vector<std::string>& names, std::string& error) override {
        names.clear();
        if (tree_.fails("listJournal", error)) {
            return false;
        }
        for (const auto& [file, bytes] : tree_.files) {
            if (parentOf(file) == folder_) {
                names.push_back(nameOf(file));
            }
        }
        return true;
    }

    bool read(const std::string& name, std::string& bytes, std::string& error) override {
        if (tree_.fails("readJournal", error)) {
            return false;
        }
        auto found = tree_.files.find(entry(name));
        if (found == tree_.files.end()) {
            error = notFound;
            return false;
        }
        bytes = found->second;
        return true;
    }

    bool append(const std::string& name, std::string_view bytes, std::string& error) override {
        if (tree_.fails("appendJournal", error)) {
            return false;
        }
        // Appending to a name that does not exist yet creates it.
        tree_.files[entry(name)].append(bytes);
        return true;
    }

    bool remove(const std::string& name, std::string& error) override {
        if (tree_.fails("removeJournal", error)) {
            return false;
        }
        if (tree_.files.erase(entry(name)) == 0) {
            error = notFound;
            return false;
        }
        return true;
    }

    void removeSoon(const std::string& name) override {
        // The error is dropped, so a name that is already gone is no failure.
        std::string ignored;
        remove(name, ignored);
    }

private:
    MemoryFileSystem& tree_;
    std::string path_;
    std::string folder_;
};

// Writes a script's copy into the tree. The copy's path stays in openFiles until it is closed and
// in locked until the object is destroyed; noteLockHeld uses locked to record steps taken after
// that.
class MemoryCopy final : public platform::ScriptCopy {
public:
    MemoryCopy(MemoryFileSystem& tree, const std::string& path) : tree_(tree), path_(path) {
        tree_.openFiles.insert(path_);
        tree_.locked.insert(path_);
    }
    ~MemoryCopy() override {
        closeFile();
        tree_.locked.erase(path_);
    }

    bool write(const char* data, std::size_t size, std::string& error) override {
        if (tree_.fails("writeCopy", error)) {
            return false;
        }
        // The bytes go both to the tree and to written_, so checkWritten can tell whether anything
        // else touched the file.
        tree_.files.at(path_).append(data, size);
        written_.append(data, size);
        return true;
    }

    // The metadata is not applied here; the call succeeds only for a privileged caller or the
    // owner of the copy.
    bool applyMetadata(const platform::FileMetadata&, std::string& error) override {
        if (tree_.fails("applyMetadata", error)) {
            return false;
        }
        const platform::Caller caller = tree_.caller();
        if (!caller.privileged && tree_.ownerOf(path_) != caller.user) {
            error = path_ + ": " + notPermitted;
            return false;
        }
        return true;
    }

    bool close(std::string& error) override {
        // A close that fails still releases the file, as on every system.
        closeFile();
        return !tree_.fails("closeCopy", error);
    }

    // A tree file shorter than what was written was cut short; one at least as long but with
    // different bytes was changed.
    bool checkWritten(std::string& error) override {
        if (tree_.fails("checkWritten", error)) {
            return false;
        }
        auto found = tree_.files.find(path_);
        const std::size_t size = found == tree_.files.end() ? 0 : found->second.size();
        if (size < written_.size()) {
            error = path_ + " was cut short while it was being written";
            return false;
        }
        if (found->second != written_) {
            error = path_ + " was changed while it was being written";
            return false;
        }
        return true;
    }

    // The refusals are checked before anything is erased, so a refused remove leaves the copy
    // whole. On success the copy's bytes, read-only flag, owner and second name all go.
    bool remove(std::string& error) override {
        if (tree_.fails("removeCopy", error)) {
            return false;
        }
        tree_.noteLockHeld(path_);
        if (std::string refusal = tree_.refusalToUnlink(path_); !refusal.empty()) {
            error = refusal;
            return false;
        }
        tree_.files.erase(path_);
        tree_.readOnly.erase(path_);
        tree_.owners.erase(path_);
        tree_.nameGone(path_);
        return true;
    }

    // The target is the script's name in its resolved parent folder, so a link at the name itself
    // is replaced rather than followed. The copy's own name must be unlinkable, and so must the
    // target whenever a file or link already holds that name.
    bool replace(const std::string& script, std::string& error) override {
        if (tree_.fails("replaceScript", error)) {
            return false;
        }
        tree_.noteLockHeld(path_);
        const std::string target = joined(tree_.resolved(parentOf(script)), nameOf(script));
        std::string refusal = tree_.refusalToUnlink(path_);
        if (refusal.empty() && (tree_.files.contains(target) || tree_.links.contains(target))) {
            refusal = tree_.refusalToUnlink(target);
        }
        if (!refusal.empty()) {
            error = refusal;
            return false;
        }
        // The copy's bytes move over the target, and any link there and the target's read-only
        // flag go.
        tree_.files[target] = tree_.files.at(path_);
        tree_.files.erase(path_);
        tree_.links.erase(target);
        tree_.readOnly.erase(target);
        // The file the script named loses that name, and the copy's file
        // moves to it.
        tree_.nameGone(target);
        // Extracting the node re-keys the copy's second-name number to target, so target joins
        // whatever group of names the copy shared.
        if (auto copyNode = tree_.secondNames.extract(path_); !copyNode.empty()) {
            copyNode.key() = target;
            tree_.secondNames.insert(std::move(copyNode));
        }
        // The target takes the copy's owner; when the copy has none, the target is left with none,
        // which ownerOf reads as the running user.
        tree_.owners.erase(target);
        if (auto owner = tree_.owners.find(path_); owner != tree_.owners.end()) {
            tree_.owners[target] = owner->second;
            tree_.owners.erase(path_);
        }
        // replaced records each replaced target, in order.
        tree_.replaced.push_back(target);
        return true;
    }

    platform::ContentSum written() const override { return sumOf(written_); }

    // The old file moves into the journal by its name; "keepScript" refused
    // is a system that cannot keep it so, and the copy replaces the script
    // as it would without a journal.
    platform::Keeping replaceKeeping(const std::string& script, platform::JournalFolder& journal,
                                     const std::string& kept, const platform::FileMetadata&,
                                     const platform::ContentSum&, std::string& error) override {
        // keepScript failing or a move between volumes still replaces the script, returning
        // notKept with the reason in error; a replace that fails returns failed. Otherwise the
        // script's old bytes end up under `kept` in the journal.
        std::string reason;
        if (tree_.fails("keepScript", reason)) {
            if (!replace(script, error)) {
                return platform::Keeping::failed;
            }
            error = reason;
            return platform::Keeping::notKept;
        }
        // The copy moves into the journal first, as the disk's does.
        const std::string keptEntry = static_cast<MemoryJournal&>(journal).entry(kept);
        if (tree_.volumeOf(parentOf(path_)) != tree_.volumeOf(parentOf(keptEntry))) {
            if (!replace(script, error)) {
                return platform::Keeping::failed;
            }
            error = crossDevice;
            return platform::Keeping::notKept;
        }
        const std::string target = joined(tree_.resolved(parentOf(script)), nameOf(script));
        // The old bytes are copied out before replace overwrites them.
        const std::string old = tree_.files.at(target);
        if (!replace(script, error)) {
            return platform::Keeping::failed;
        }
        tree_.files[keptEntry] = old;
        return platform::Keeping::kept;
    }

private:
    void closeFile() {
        // open_ keeps close and the destructor from erasing the openFiles record twice.
        if (open_) {
            tree_.openFiles.erase(tree_.openFiles.find(path_));
            open_ = false;
        }
    }

    MemoryFileSystem& tree_;
    std::string path_;
    bool open_ = true;
    std::string written_;
};

} // namespace

void MemoryFileSystem::addFile(const std::string& path, const std::string& bytes) {
    files[path] = bytes;
}

// Gives `name` the bytes and the file number of `existing`. A file already in a group keeps that
// group's number, and a file with no second name yet takes nextFileNumber_, which then advances.
// linksOf counts both names.
void MemoryFileSystem::addSecondName(const std::string& existing, const std::string& name) {
    files[name] = files.at(existing);
    auto [found, added] = secondNames.try_emplace(existing, nextFileNumber_);
    if (added) {
        ++nextFileNumber_;
    }
    secondNames[name] = found->second;
}

// A name in no group counts as a single link; otherwise every name with the same number is
// counted, itself included, so one addSecondName makes 2.
std::uint64_t MemoryFileSystem::linksOf(const std::string& path) const {
    auto found = secondNames.find(path);
    if (found == secondNames.end()) {
        return 1;
    }
    return static_cast<std::uint64_t>(
        std::count_if(secondNames.begin(), secondNames.end(),
                      [&](const auto& name) { return name.second == found->second; }));
}

void MemoryFileSystem::nameGone(const std::string& path) { secondNames.erase(path); }

// The order matters. The call is counted first, and the test's meanwhile action then runs even if
// this call is about to fail. interruption_ becomes 130 on the chosen call only. A standing
// refusal fails every call, while the injected failure hits only call number failingCall. true
// means the caller must fail with `error`.
bool MemoryFileSystem::fails(const std::string& operation, std::string& error) {
    int call = ++calls[operation];
    if (auto action = meanwhile.find(operation); action != meanwhile.end()) {
        action->second();
    }
    if (operation == interruptedAt && call == interruptedAtCall) {
        interruption_ = 130;
    }
    if (auto refusal = refusing.find(operation); refusal != refusing.end()) {
        error = refusal->second;
        return true;
    }
    if (operation == failing && call == failingCall) {
        error = injectedFailure(operation);
        return true;
    }
    return false;
}

std::string MemoryFileSystem::resolved(const std::string& path) const {
    std::string current = normalized(path);
    // Each hop replaces the shortest prefix that is a link with the link's text, taken from the
    // link's own folder, and normalizes the result. After 40 hops, as in a loop of links, the path
    // is returned as it stands. With a/l holding ../b, a/l/f becomes a/../b/f, then b/f.
    for (int hop = 0; hop < linksFollowed; ++hop) {
        // The shortest start of the path that is a link.
        std::size_t end = 0;
        std::string linked;
        // The first prefix tried ends at the first separator after position 0; once find returns
        // npos, the whole path is tried and the loop ends.
        while (end != std::string::npos) {
            end = current.find(platform::pathSeparator, end + 1);
            std::string start = current.substr(0, end);
            if (links.contains(start)) {
                linked = start;
                break;
            }
        }
        if (linked.empty()) {
            return current;
        }
        // A link that starts with the separator leads from the tree's root.
        const std::string& held = links.at(linked);
        const std::string from = held.starts_with(platform::pathSeparator) ? "" : parentOf(linked);
        // rest begins at the separator after the link, so the joined path keeps its parts apart.
        std::string rest = current.substr(linked.size());
        current = normalized(joined(from, held) + rest);
    }
    return current;
}

// A step taken on a copy that no longer holds its lock is recorded in unlockedSteps.
void MemoryFileSystem::noteLockHeld(const std::string& copy) {
    if (!locked.contains(copy)) {
        unlockedSteps.push_back(copy);
    }
}

bool MemoryFileSystem::isFolder(const std::string& entry) const {
    return entry.empty() || folders.contains(entry);
}

std::uint32_t MemoryFileSystem::ownerOf(const std::string& path) const {
    auto found = owners.find(path);
    // An entry with no recorded owner belongs to the running user.
    return found == owners.end() ? runningAs.user : found->second;
}

std::uint64_t MemoryFileSystem::volumeOf(const std::string& path) const {
    // Walks from the resolved path up through its parents, the root included. The first mount
    // point found gives its position in mountPoints plus one; a path under no mount point is on
    // volume 0.
    for (std::string entry = resolved(path);; entry = parentOf(entry)) {
        if (auto found = mountPoints.find(entry); found != mountPoints.end()) {
            return 1 + static_cast<std::uint64_t>(std::distance(mountPoints.begin(), found));
        }
        if (entry.empty()) {
            return 0;
        }
    }
}

// An empty answer means the unlink is allowed. A frozen entry or folder refuses even a privileged
// caller, and privilege otherwise allows everything. After that, a shut folder denies access, and
// a sticky folder refuses unless the caller owns the folder or the entry.
std::string MemoryFileSystem::refusalToUnlink(const std::string& path) const {
    const std::string folder = parentOf(path);
    if (frozen.contains(path) || frozen.contains(folder)) {
        return notPermitted;
    }
    if (runningAs.privileged) {
        return {};
    }
    if (shut.contains(folder)) {
        return accessDenied;
    }
    if (sticky.contains(folder) && ownerOf(folder) != runningAs.user &&
        ownerOf(path) != runningAs.user) {
        return notPermitted;
    }
    return {};
}

std::uint32_t MemoryFileSystem::attributes(const std::string& path) {
    const std::string target = resolved(path);
    if (isFolder(target)) {
        return platform::fileAttributeDirectory;
    }
    if (files.contains(target)) {
        return platform::fileAttributeNormal;
    }
    return platform::invalidFileAttributes;
}

bool MemoryFileSystem::listFolder(const std::string& folder,
                                  std::vector<platform::DirectoryEntry>& entries,
                                  std::string& error) {
    entries.clear();
    if (fails("listDirectory", error)) {
        return false;
    }
    const std::string target = resolved(folder);
    if (!isFolder(target)) {
        error = notFound;
        return false;
    }
    // . and .. come first; then the folders, files and links directly in the resolved folder
    // follow, in that order.
    entries.push_back({".", platform::fileAttributeDirectory});
    entries.push_back({"..", platform::fileAttributeDirectory});
    auto add = [&](const std::string& path) {
        if (parentOf(path) == target) {
            // Attributes are taken through the name as listed, so a link shows what it leads to. A
            // link whose target is missing gets invalidFileAttributes, without the reparse bit.
            std::uint32_t found = attributes(joined(folder, nameOf(path)));
            if (links.contains(path) && found != platform::invalidFileAttributes) {
                found |= platform::fileAttributeReparsePoint;
            }
            entries.push_back({nameOf(path), found});
        }
    };
    for (const std::string& path : folders) {
        add(path);
    }
    for (const auto& [path, bytes] : files) {
        add(path);
    }
    for (const auto& [path, held] : links) {
        add(path);
    }
    return true;
}

namespace {

// What the folder held is is fixed when it is opened: a link changed later
// leads the walk nowhere else.
class MemoryHeldFolder final : public platform::HeldFolder {
public:
    MemoryHeldFolder(MemoryFileSystem& tree, std::string target, bool throughLink)
        : tree_(tree), target_(std::move(target)), throughLink_(throughLink) {}

    bool mayLeadElsewhere() const override { return throughLink_; }
    bool identity(platform::FileIdentity& identity) override {
        return tree_.identity(target_, identity);
    }
    bool realPath(std::string& real, std::string& error) override {
        return tree_.realPath(target_, real, error);
    }

private:
    MemoryFileSystem& tree_;
    std::string target_;
    bool throughLink_;
};

} // namespace

std::unique_ptr<platform::HeldFolder> MemoryFileSystem::holdFolder(const std::string& path,
                                                                   std::string& error) {
    if (fails("holdFolder", error)) {
        return nullptr;
    }
    const std::string target = resolved(path);
    if (!isFolder(target)) {
        error = notFound;
        return nullptr;
    }
    // A link at the name itself, wherever the folders above it lead.
    const std::string name = normalized(path);
    const bool throughLink = links.contains(joined(resolved(parentOf(name)), nameOf(name)));
    return std::make_unique<MemoryHeldFolder>(*this, target, throughLink);
}

bool MemoryFileSystem::identity(const std::string& path, platform::FileIdentity& identity) {
    const std::string target = resolved(path);
    // The root has an identity of its own, {0, 0}.
    if (target.empty()) {
        identity = {0, 0};
        return true;
    }
    // The volume, above what kind of number tells the entry apart on it.
    const std::uint64_t volume = volumeOf(target) << 2;
    if (auto found = folders.find(target); found != folders.end()) {
        identity = {volume | 1, static_cast<std::uint64_t>(std::distance(folders.begin(), found))};
        return true;
    }
    if (!files.contains(target)) {
        return false;
    }
    // A file of one name is told by that name, one of more by the number
    // its names share.
    if (auto found = secondNames.find(target); found != secondNames.end()) {
        identity = {volume | 2, found->second};
    } else {
        identity = {volume | 3, std::hash<std::string>{}(target)};
    }
    return true;
}

bool MemoryFileSystem::realPath(const std::string& path, std::string& real, std::string& error) {
    if (fails("realPath", error)) {
        return false;
    }
    const std::string target = resolved(path);
    if (!isFolder(target) && !files.contains(target)) {
        error = notFound;
        return false;
    }
    // A leading separator turns the resolved path into an absolute one from the tree's root.
    real = platform::pathSeparator + target;
    return true;
}

std::unique_ptr<platform::ScriptFile> MemoryFileSystem::openScript(const std::string& path,
                                                                   platform::FileMetadata& metadata,
                                                                   std::string& error) {
    if (fails("openScript", error)) {
        return nullptr;
    }
    // A folder at the path gives "not a regular file", and any other missing file gives notFound.
    // metadata is reset and then filled from the tree: mode 0444 if the file is read-only and 0644
    // otherwise. receivesReports compares the path as given, not as resolved.
    const std::string target = resolved(path);
    if (!files.contains(target)) {
        error = folders.contains(target) ? "not a regular file" : notFound;
        return nullptr;
    }
    metadata = {};
    metadata.readOnly = readOnly.contains(target);
    metadata.mode = metadata.readOnly ? 0444 : 0644;
    metadata.owner = ownerOf(target);
    metadata.receivesReports = path == reportsFile;
    metadata.size = files.at(target).size();
    return std::make_unique<MemoryScript>(*this, target);
}

std::unique_ptr<platform::ScriptCopy>
MemoryFileSystem::createCopy(const std::string& path, std::uint64_t, std::string& error) {
    if (fails("createCopy", error)) {
        return nullptr;
    }
    // The size argument is ignored. The refusals come in this order: a folder, a link or a file
    // with more than one name at the name; a name held by another run; a frozen file or folder; a
    // read-only file or shut folder, unless the caller is privileged; then an existing file owned
    // by another user, which privilege does not pass. After these the entry is created or emptied.
    const std::string folder = resolved(parentOf(path));
    const std::string copy = joined(folder, nameOf(path));
    if (folders.contains(copy) || links.contains(copy) || linksOf(copy) > 1) {
        error = path + " is a link or not a regular file";
        return nullptr;
    }
    if (heldByAnotherRun.contains(copy)) {
        error = texts::heldByAnotherRun;
        return nullptr;
    }
    const bool exists = files.contains(copy);
    if ((exists && frozen.contains(copy)) || (!exists && frozen.contains(folder))) {
        error = path + ": " + notPermitted;
        return nullptr;
    }
    if (!runningAs.privileged &&
        ((exists && readOnly.contains(copy)) || (!exists && shut.contains(folder)))) {
        error = path + ": " + accessDenied;
        return nullptr;
    }
    if (exists && ownerOf(copy) != runningAs.user) {
        error = "its copy " + path + " belongs to another user";
        return nullptr;
    }
    files[copy].clear();
    return std::make_unique<MemoryCopy>(*this, copy);
}

bool MemoryFileSystem::checkUnchanged(const std::string& path, const platform::FileMetadata& opened,
                                      std::string& error) {
    if (fails("checkUnchanged", error)) {
        return false;
    }
    // Only the current size is compared with opened.size; a missing file counts as changed.
    auto found = files.find(resolved(path));
    if (found == files.end() || found->second.size() != opened.size) {
        error = texts::changedMeanwhile;
        return false;
    }
    return true;
}

std::unique_ptr<platform::JournalFolder>
MemoryFileSystem::openJournal(const std::string& root, platform::JournalOpening opening,
                              std::string& error) {
    if (fails("openJournal", error)) {
        return nullptr;
    }
    // The journal is .tessam under the resolved root, while the path it reports and errors name
    // uses root as given.
    const std::string folder = resolved(root);
    const std::string journal = joined(folder, ".tessam");
    const std::string path = root + platform::pathSeparator + ".tessam";
    // As the disk's: never through a link, and only the running user's own.
    if (links.contains(journal) || files.contains(journal)) {
        error = path + " is a link or not a folder";
        return nullptr;
    }
    if (folders.contains(journal) && owners.contains(journal) &&
        owners.at(journal) != runningAs.user) {
        error = path + " belongs to another user";
        return nullptr;
    }
    if (folders.contains(journal)) {
        // As the disk's: a run or an undo makes the lock a journal lacks.
        if (opening != platform::JournalOpening::look) {
            // try_emplace leaves an existing lock's contents alone.
            files.try_emplace(joined(journal, "lock"));
        }
        return std::make_unique<MemoryJournal>(*this, path, journal);
    }
    // With no journal folder and an opening other than make, nullptr comes back with error
    // untouched, meaning there is no journal.
    if (opening != platform::JournalOpening::make) {
        return nullptr;
    }
    if (frozen.contains(folder) || (!runningAs.privileged && shut.contains(folder))) {
        error = path + ": " + (frozen.contains(folder) ? notPermitted : accessDenied);
        return nullptr;
    }
    // A new journal gets a .gitignore holding *, which tells git to ignore the folder's contents,
    // and an empty lock file.
    folders.insert(journal);
    files[joined(journal, ".gitignore")] = "*\n";
    files[joined(journal, "lock")] = "";
    return std::make_unique<MemoryJournal>(*this, path, journal);
}

platform::Restoring MemoryFileSystem::restoreKept(platform::JournalFolder& journal,
                                                  const std::string& kept,
                                                  const std::string& script,
                                                  const platform::ContentSum& written,
                                                  std::string& error) {
    if (fails("restoreKept", error)) {
        return platform::Restoring::failed;
    }
    const std::string from = static_cast<MemoryJournal&>(journal).entry(kept);
    const std::string target = joined(resolved(parentOf(script)), nameOf(script));
    auto keptFile = files.find(from);
    // The outcomes are failed when the kept file is missing, gone when the script is missing,
    // changed when the script no longer sums to what the run wrote, and restored otherwise.
    if (keptFile == files.end()) {
        error = kept + ": " + notFound;
        return platform::Restoring::failed;
    }
    auto found = files.find(target);
    if (found == files.end()) {
        return platform::Restoring::gone;
    }
    if (sumOf(found->second) != written) {
        return platform::Restoring::changed;
    }
    // The kept bytes move back over the script and the journal entry is erased.
    found->second = std::move(keptFile->second);
    files.erase(keptFile);
    return platform::Restoring::restored;
}

bool MemoryFileSystem::readSymbolicLink(const std::string& path, std::string& target) {
    // Only a link at the name itself counts; the parent folders are resolved first.
    auto found = links.find(joined(resolved(parentOf(path)), nameOf(path)));
    if (found == links.end()) {
        return false;
    }
    target = found->second;
    return true;
}

bool MemoryFileSystem::lookUp(const std::string& path, bool followLinks,
                              platform::EntryStatus& status, std::string&) {
    status = {};
    // followLinks decides whether the final name is resolved too; the parent folders always are. A
    // missing entry leaves status at its defaults yet still returns true, and error is never set.
    const std::string entry = followLinks ? resolved(path)
                                          : joined(resolved(parentOf(path)), nameOf(path));
    status.owner = ownerOf(entry);
    status.frozen = frozen.contains(entry);
    status.links = 1;
    if (links.contains(entry)) {
        status.kind = platform::EntryKind::link;
        // A link reports itself as not frozen, whatever frozen holds.
        status.frozen = false;
    } else if (entry.empty() || folders.contains(entry)) {
        status.kind = platform::EntryKind::folder;
        status.sticky = sticky.contains(entry);
    } else if (files.contains(entry)) {
        status.kind = platform::EntryKind::regularFile;
        status.readOnly = readOnly.contains(entry);
        status.links = linksOf(entry);
    } else {
        status = {};
    }
    return true;
}

bool MemoryFileSystem::mayAccess(const std::string& path, unsigned access, std::string& error) {
    const std::string entry = resolved(path);
    // The empty path is the tree's own root.
    const bool folder = entry.empty() || folders.contains(entry);
    if (!folder && !files.contains(entry)) {
        error = notFound;
        return false;
    }
    // Read access needs only that the entry exists.
    if ((access & platform::accessWrite) == 0) {
        return true;
    }
    // Not even root may write what is immutable.
    if (frozen.contains(entry)) {
        error = notPermitted;
        return false;
    }
    if (runningAs.privileged) {
        return true;
    }
    // A shut folder or a read-only file refuses a caller without privilege.
    if ((folder && shut.contains(entry)) || (!folder && readOnly.contains(entry))) {
        error = accessDenied;
        return false;
    }
    return true;
}

platform::Caller MemoryFileSystem::caller() { return runningAs; }

void MemoryFileSystem::print(std::string_view text) { printed += text; }

// flushedAt records the length of printed at each flush, so tests can tell which output had been
// flushed by then.
void MemoryFileSystem::flush() { flushedAt.push_back(printed.size()); }

std::string injectedFailure(const std::string& operation) {
    return "injected failure of " + operation;
}

} // namespace tessam::testing
