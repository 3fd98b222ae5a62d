#include "search/search_directory.h"

#include "platform/platform.h"
#include "rewrite/update_file.h"

#include <algorithm>
#include <vector>

namespace tessam {
namespace {

// A folder on the path from the target down to the folder being searched.
struct Ancestor {
    platform::FileIdentity identity;
    std::string path;
};

const Ancestor* findAncestor(const std::vector<Ancestor>& ancestors,
                             const platform::FileIdentity& identity) {
    auto found = std::find_if(ancestors.begin(), ancestors.end(), [&](const Ancestor& ancestor) {
        return ancestor.identity.volume == identity.volume &&
               ancestor.identity.index == identity.index;
    });
    return found == ancestors.end() ? nullptr : &*found;
}

void searchFolder(const RunOperations& run, const std::string& folder, std::string_view extension,
                  std::vector<Ancestor>& ancestors) {
    const platform::FileOperations& files = run.files;
    // The whole listing is read before any entry is handled: a script that
    // is replaced while its folder is still being read could otherwise be
    // listed, and scaled, a second time.
    std::vector<platform::DirectoryEntry> entries;
    std::string error;
    if (!files.listDirectory(files.context, folder, entries, error)) {
        // Its "Searching" line has been printed; without this it would read
        // as searched.
        reportFailure(run, "search", folder, error);
        return;
    }
    for (const platform::DirectoryEntry& entry : entries) {
        if (platform::interruptionStatus() != 0) {
            return;
        }
        if (entry.attributes == platform::invalidFileAttributes) {
            continue;
        }
        std::string path = folder + platform::pathSeparator + entry.name;
        if ((entry.attributes & platform::fileAttributeDirectory) == 0) {
            if (path.ends_with(extension)) {
                print(run, "Found " + path + "\n");
                updateFile(run, path);
            }
            continue;
        }
        if (entry.name == "." || entry.name == "..") {
            continue;
        }
        print(run, "Found Directory " + path + "\n");
        platform::FileIdentity identity;
        bool identified = files.getIdentity(files.context, path, identity);
        if (identified) {
            if (const Ancestor* ancestor = findAncestor(ancestors, identity)) {
                print(run,
                      "Skipped Directory " + path + ": it leads back to " + ancestor->path + "\n");
                continue;
            }
        }
        print(run, "Searching for ." + std::string(extension) + " file's in " + path + "...\n");
        if (identified) {
            ancestors.push_back({identity, path});
        }
        searchFolder(run, path, extension, ancestors);
        if (identified) {
            ancestors.pop_back();
        }
    }
}

} // namespace

void searchDirectory(const RunOperations& run, const std::string& folder,
                     std::string_view extension) {
    std::vector<Ancestor> ancestors;
    platform::FileIdentity identity;
    if (run.files.getIdentity(run.files.context, folder, identity)) {
        ancestors.push_back({identity, folder});
    }
    searchFolder(run, folder, extension, ancestors);
}

} // namespace tessam
