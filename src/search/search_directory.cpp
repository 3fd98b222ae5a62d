#include "search/search_directory.h"

#include "platform/paths.h"
#include "rewrite/journal_contents.h"
#include "rewrite/update_file.h"
#include "settings/texts.h"

#include <algorithm>
#include <memory>
#include <string_view>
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

bool liesInside(const std::string& real, const NamedPlaces& named) {
    return std::any_of(named.begin(), named.end(), [&](const std::string& place) {
        return platform::placeLiesWithin(real, place);
    });
}

// What one target's walk carries down through its folders.
struct Walk {
    const Run& run;
    std::string_view extension;
    const NamedPlaces& named;
    std::vector<Ancestor> ancestors;
};

void searchFolder(Walk& walk, const std::string& folder);

// Whether a listing holds a name that ends in the copies' suffix, in any
// letter case (as a file system that ignores case would match it).
bool listsACopy(const std::vector<platform::DirectoryEntry>& entries) {
    const std::string_view suffix = temporarySuffix;
    return std::any_of(entries.begin(), entries.end(), [suffix](const platform::DirectoryEntry& e) {
        if (e.name.size() < suffix.size()) {
            return false;
        }
        const std::string_view end = std::string_view(e.name).substr(e.name.size() - suffix.size());
        return std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) {
            const auto lower = [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            };
            return lower(a) == lower(b);
        });
    });
}

// A folder found in the walk: searched unless it leads back to a folder the
// walk is in, or out of the folders named.
void searchFound(Walk& walk, const std::string& path) {
    const Run& run = walk.run;
    run.print(texts::foundFolder(path));
    std::string reason;
    const std::string searching = texts::searching(walk.extension, path);
    // A folder that cannot be held, or located, is not entered, and is told
    // as one that cannot be listed is.
    auto notEntered = [&](const std::string& why) {
        run.print(searching);
        reportFailure(run, texts::failedToSearch(path, why));
    };
    std::unique_ptr<platform::HeldFolder> held = run.files.holdFolder(path, reason);
    if (!held) {
        notEntered(reason);
        return;
    }
    platform::FileIdentity identity;
    bool identified = held->identity(identity);
    if (identified) {
        if (const Ancestor* ancestor = findAncestor(walk.ancestors, identity)) {
            run.print(texts::folderLeadsBack(path, ancestor->path));
            return;
        }
    }
    const Reach reach = reachOf(*held, walk.named, reason);
    if (reach == Reach::outside) {
        run.print(texts::folderLeadsOutside(path));
        return;
    }
    if (reach == Reach::unknown) {
        // A link that cannot be followed to its end could lead anywhere.
        notEntered(reason);
        return;
    }
    run.print(searching);
    if (identified) {
        walk.ancestors.push_back({identity, path});
    }
    searchFolder(walk, path);
    if (identified) {
        walk.ancestors.pop_back();
    }
}

void searchFolder(Walk& walk, const std::string& folder) {
    const Run& run = walk.run;
    // The whole listing is read before any entry is handled: a script that
    // is replaced while its folder is still being read could otherwise be
    // listed, and scaled, a second time.
    std::vector<platform::DirectoryEntry> entries;
    std::string error;
    if (!run.files.listFolder(folder, entries, error)) {
        // Its "Searching" line has been printed; without this it would read
        // as searched.
        reportFailure(run, texts::failedToSearch(folder, error));
        return;
    }
    const CopyBeside beside = listsACopy(entries) ? CopyBeside::mayStand : CopyBeside::notListed;
    for (const platform::DirectoryEntry& entry : entries) {
        if (run.interrupted()) {
            return;
        }
        if (entry.attributes == platform::invalidFileAttributes) {
            continue;
        }
        // The tool's own journal, at any level, is no part of the mod: it
        // is passed over without a line.
        std::string path = folder + platform::pathSeparator + entry.name;
        if ((entry.attributes & platform::fileAttributeDirectory) == 0) {
            if (path.ends_with(walk.extension)) {
                run.print(texts::found(path));
                updateFile(run, path, beside);
            }
        } else if (entry.name != "." && entry.name != ".." && !isJournalFolder(entry.name)) {
            searchFound(walk, path);
        }
    }
}

} // namespace

// A folder of its own lies where its parent does, which the walk holds;
// only a link can lead elsewhere, and only the real place of the folder
// actually opened through it tells: the link may have been changed since
// the listing showed it, or a folder swapped for one.
Reach reachOf(platform::HeldFolder& folder, const NamedPlaces& named, std::string& error) {
    if (!folder.mayLeadElsewhere()) {
        return Reach::inside;
    }
    std::string real;
    if (!folder.realPath(real, error)) {
        return Reach::unknown;
    }
    return liesInside(real, named) ? Reach::inside : Reach::outside;
}

void searchDirectory(const Run& run, const std::string& folder, std::string_view extension,
                     const NamedPlaces& named, bool located) {
    Walk walk{run, extension, named, {}};
    std::string error;
    std::unique_ptr<platform::HeldFolder> held = run.files.holdFolder(folder, error);
    if (!held) {
        // Its "Searching" line has been printed.
        reportFailure(run, texts::failedToSearch(folder, error));
        return;
    }
    // The folders named were located as the run began, the earlier targets
    // searched since: one that another program has swapped for a link
    // meanwhile is not what was named. One whose place could not be told,
    // then or now, is searched as named.
    std::string real;
    if (located && held->realPath(real, error) && !liesInside(real, named)) {
        reportFailure(run, texts::failedToSearch(folder, texts::leadsOutside));
        return;
    }
    platform::FileIdentity identity;
    if (held->identity(identity)) {
        walk.ancestors.push_back({identity, folder});
    }
    searchFolder(walk, folder);
}

} // namespace tessam
