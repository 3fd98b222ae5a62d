#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessam::testing {

// A file tree held in memory, behind the operations a run takes, with any
// one of those operations made to fail. Paths are joined with the
// platform's separator, as the run joins them.
struct MemoryFileSystem {
    std::set<std::string> folders;
    // Each file's bytes; a file counts as read-only when named here too.
    std::map<std::string, std::string> files;
    std::set<std::string> readOnly;

    // Where the run's reports go, if into the tree.
    std::string reportsFile;
    // Copies that another run is writing.
    std::set<std::string> heldByAnotherRun;

    // Everything the operations printed, and how much of it had been
    // printed at each flush.
    std::string printed;
    std::vector<std::size_t> flushedAt;

    // The operation that fails ("openScript", "writeCopy", ...), and on which
    // of its calls, counting from 1.
    std::string failing;
    int failingCall = 1;
    std::map<std::string, int> calls;

    struct OpenFile {
        std::string path;
        std::size_t offset = 0;
    };
    std::map<std::intptr_t, OpenFile> openFiles;
    // The copies whose lock is held.
    std::set<std::intptr_t> locked;
    std::intptr_t nextHandle = 1;

    void addFile(const std::string& path, const std::string& bytes);
};

// The reason an injected failure gives.
std::string injectedFailure(const std::string& operation);

platform::FileOperations memoryOperations(MemoryFileSystem& tree);

} // namespace tessam::testing
