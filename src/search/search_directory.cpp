#include "search/search_directory.h"

#include "platform/paths.h"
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
        return ancestor.identity == identity;
    });
    return found == ancestors.end() ? nullptr : &*found;
}

void searchFolder(const Run& run, const std::string& folder, std::string_view extension,
                  std::vector<Ancestor>& ancestors) {
    // The whole listing is read before any entry is handled: a script that
    // is replaced while its folder is still being read could otherwise be
    // listed, and scaled, a second time.
    std::vector<platform::DirectoryEntry> entries;
    std::string error;
    if (!run.files.listFolder(folder, entries, error)) {
        // Its "Searching" line has been printed; without this it would read
        // as searched.
        reportFailure(run, "search", folder, error);
        return;
    }
    for (const platform::DirectoryEntry& entry : entries) {
        if (run.interrupted()) {
            return;
        }
        if (entry.attributes == platform::invalidFileAttributes) {
            continue;
        }
        std::string path = folder + platform::pathSeparator + entry.name;
        if ((entry.attributes & platform::fileAttributeDirectory) == 0) {
            if (path.ends_with(extension)) {
                run.print("Found " + path + "\n");
                updateFile(run, path);
            }
            continue;
        }
        if (entry.name == "." || entry.name == "..") {
            continue;
        }
        run.print("Found Directory " + path + "\n");
        platform::FileIdentity identity;
        bool identified = run.files.identity(path, identity);
        if (identified) {
            if (const Ancestor* ancestor = findAncestor(ancestors, identity)) {
                run.print("Skipped Directory " + path + ": it leads back to " + ancestor->path +
                          "\n");
                continue;
            }
        }
        run.print("Searching for ." + std::string(extension) + " file's in " + path + "...\n");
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

void searchDirectory(const Run& run, const std::string& folder, std::string_view extension) {
    std::vector<Ancestor> ancestors;
    platform::FileIdentity identity;
    if (run.files.identity(folder, identity)) {
        ancestors.push_back({identity, folder});
    }
    searchFolder(run, folder, extension, ancestors);
}

} // namespace tessam
