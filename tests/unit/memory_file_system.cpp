#include "memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace tessam::testing {
namespace {

MemoryFileSystem& treeOf(void* context) { return *static_cast<MemoryFileSystem*>(context); }

bool fails(MemoryFileSystem& tree, const std::string& operation, std::string& error) {
    int call = ++tree.calls[operation];
    if (operation == tree.failing && call == tree.failingCall) {
        error = injectedFailure(operation);
        return true;
    }
    return false;
}

std::string parentOf(const std::string& path) {
    std::size_t last = path.rfind(platform::pathSeparator);
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::uint32_t getAttributes(void* context, const std::string& path) {
    MemoryFileSystem& tree = treeOf(context);
    if (tree.folders.contains(path)) {
        return platform::fileAttributeDirectory;
    }
    if (tree.files.contains(path)) {
        return tree.readOnly.contains(path) ? platform::fileAttributeReadOnly
                                            : platform::fileAttributeNormal;
    }
    return platform::invalidFileAttributes;
}

bool listDirectory(void* context, const std::string& folder,
                   std::vector<platform::DirectoryEntry>& entries, std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    entries.clear();
    if (fails(tree, "listDirectory", error)) {
        return false;
    }
    if (!tree.folders.contains(folder)) {
        error = "No such file or directory";
        return false;
    }
    entries.push_back({".", platform::fileAttributeDirectory});
    entries.push_back({"..", platform::fileAttributeDirectory});
    auto add = [&](const std::string& path, std::uint32_t attributes) {
        if (parentOf(path) == folder) {
            entries.push_back({path.substr(folder.size() + 1), attributes});
        }
    };
    for (const std::string& path : tree.folders) {
        add(path, platform::fileAttributeDirectory);
    }
    for (const auto& [path, bytes] : tree.files) {
        add(path, getAttributes(context, path));
    }
    return true;
}

bool getIdentity(void* context, const std::string& path, platform::FileIdentity& identity) {
    MemoryFileSystem& tree = treeOf(context);
    auto found = tree.folders.find(path);
    if (found == tree.folders.end()) {
        return false;
    }
    identity = {1, static_cast<std::uint64_t>(std::distance(tree.folders.begin(), found))};
    return true;
}

platform::FileHandle openHandle(MemoryFileSystem& tree, const std::string& path) {
    std::intptr_t handle = tree.nextHandle++;
    tree.openFiles[handle] = {path, 0};
    return {handle};
}

bool openScript(void* context, const std::string& path, platform::FileHandle& file,
                platform::FileMetadata& metadata, std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    if (fails(tree, "openScript", error)) {
        return false;
    }
    if (!tree.files.contains(path)) {
        error = "No such file or directory";
        return false;
    }
    metadata = {};
    metadata.readOnly = tree.readOnly.contains(path);
    metadata.receivesReports = path == tree.reportsFile;
    metadata.size = tree.files.at(path).size();
    file = openHandle(tree, path);
    return true;
}

bool readScript(void* context, platform::FileHandle file, char* buffer, std::size_t capacity,
                std::size_t& count, std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    if (fails(tree, "readScript", error)) {
        return false;
    }
    MemoryFileSystem::OpenFile& open = tree.openFiles.at(file.value);
    const std::string& bytes = tree.files.at(open.path);
    // Small pieces, so that lines straddle reads.
    count = std::min({capacity, std::size_t{7}, bytes.size() - open.offset});
    std::memcpy(buffer, bytes.data() + open.offset, count);
    open.offset += count;
    return true;
}

void closeScript(void* context, platform::FileHandle file) {
    treeOf(context).openFiles.erase(file.value);
}

bool createCopy(void* context, const std::string& path, std::uint64_t, platform::FileHandle& file,
                std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    if (fails(tree, "createCopy", error)) {
        return false;
    }
    if (tree.folders.contains(path)) {
        error = path + " is a link or not a regular file";
        return false;
    }
    if (tree.heldByAnotherRun.contains(path)) {
        error = platform::heldByAnotherRun;
        return false;
    }
    tree.files[path].clear();
    file = openHandle(tree, path);
    file.lock = file.value;
    tree.locked.insert(file.lock);
    return true;
}

bool writeCopy(void* context, platform::FileHandle file, const char* data, std::size_t size,
               std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    if (fails(tree, "writeCopy", error)) {
        return false;
    }
    tree.files.at(tree.openFiles.at(file.value).path).append(data, size);
    return true;
}

bool applyMetadata(void* context, platform::FileHandle, const platform::FileMetadata&,
                   std::string& error) {
    return !fails(treeOf(context), "applyMetadata", error);
}

bool closeCopy(void* context, platform::FileHandle file, std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    // A close that fails still releases the file, as on every system.
    tree.openFiles.erase(file.value);
    return !fails(tree, "closeCopy", error);
}

bool removeCopy(void* context, const std::string& path, std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    if (fails(tree, "removeCopy", error)) {
        return false;
    }
    tree.files.erase(path);
    tree.readOnly.erase(path);
    return true;
}

void releaseCopy(void* context, platform::FileHandle file) {
    treeOf(context).locked.erase(file.lock);
}

bool checkUnchanged(void* context, const std::string& path, const platform::FileMetadata& opened,
                    std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    if (fails(tree, "checkUnchanged", error)) {
        return false;
    }
    auto found = tree.files.find(path);
    if (found == tree.files.end() || found->second.size() != opened.size) {
        error = platform::changedMeanwhile;
        return false;
    }
    return true;
}

bool replaceScript(void* context, const std::string& copy, const std::string& script,
                   std::string& error) {
    MemoryFileSystem& tree = treeOf(context);
    if (fails(tree, "replaceScript", error)) {
        return false;
    }
    tree.files[script] = tree.files.at(copy);
    tree.files.erase(copy);
    tree.readOnly.erase(script);
    return true;
}

void print(void* context, std::string_view text) { treeOf(context).printed += text; }

void flushPrinted(void* context) {
    treeOf(context).flushedAt.push_back(treeOf(context).printed.size());
}

} // namespace

void MemoryFileSystem::addFile(const std::string& path, const std::string& bytes) {
    files[path] = bytes;
}

std::string injectedFailure(const std::string& operation) {
    return "injected failure of " + operation;
}

platform::FileOperations memoryOperations(MemoryFileSystem& tree) {
    return {&tree,       getAttributes,  listDirectory, getIdentity,   openScript,  readScript,
            closeScript, createCopy,     writeCopy,     applyMetadata, closeCopy,   removeCopy,
            releaseCopy, checkUnchanged, replaceScript, print,         flushPrinted};
}

} // namespace tessam::testing
