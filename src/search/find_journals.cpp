/*
 * Walks the folders under a target depth first and collects each folder that directly holds a
 * journal folder, without descending into the journal folders themselves. Each folder is held
 * while it is searched, and only subfolders that reachOf places inside are followed. A stack of
 * ancestor identities stops a link from leading the walk in a circle. A folder that cannot be
 * held, placed or listed is printed at once and counted, and the walk goes on with its siblings.
 */
#include "search/find_journals.h"

#include "platform/paths.h"
#include "rewrite/journal_contents.h"
#include "settings/texts.h"

#include <algorithm>
#include <memory>

namespace tessam {
namespace {

struct JournalWalk {
    platform::FileSystem& files;
    platform::ReportSink& reports;
    const platform::Interruptions& interruptions;
    const NamedPlaces& named;
    // The folders from the target down to the one being searched.
    std::vector<platform::FileIdentity> ancestors;
    JournalRoots found;

    // Flushed at once, so each failure reaches the log before the walk goes on.
    void failed(const std::string& folder, const std::string& reason) {
        reports.print(texts::failedToSearch(folder, reason));
        reports.flush();
        ++found.failures;
    }

    // `held` is the folder at `folder`, held for as long as it is searched.
    void search(const std::string& folder, platform::HeldFolder& held) {
        platform::FileIdentity identity;
        const bool identified = held.identity(identity);
        // A folder whose identity cannot be read is searched without this guard and never pushed.
        if (identified) {
            if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) {
                return;
            }
            ancestors.push_back(identity);
        }
        std::vector<platform::DirectoryEntry> entries;
        std::string error;
        if (!files.listFolder(folder, entries, error)) {
            failed(folder, error);
        } else {
            searchEntries(folder, entries);
        }
        if (identified) {
            ancestors.pop_back();
        }
    }

    void searchEntries(const std::string& folder,
                       const std::vector<platform::DirectoryEntry>& entries) {
        for (const platform::DirectoryEntry& entry : entries) {
            // An interruption ends this folder's loop, and each enclosing loop checks again at its
            // next entry, so the whole walk unwinds.
            if (interruptions.status() != 0) {
                return;
            }
            if (entry.attributes == platform::invalidFileAttributes ||
                (entry.attributes & platform::fileAttributeDirectory) == 0 || entry.name == "." ||
                entry.name == "..") {
                continue;
            }
            if (isJournalFolder(entry.name)) {
                found.roots.push_back(folder);
                continue;
            }
            const std::string path = folder + platform::pathSeparator + entry.name;
            std::string error;
            std::unique_ptr<platform::HeldFolder> held = files.holdFolder(path, error);
            if (!held) {
                failed(path, error);
                continue;
            }
            const Reach reach = reachOf(*held, named, error);
            // A reach that is neither inside nor unknown is passed over without a report.
            if (reach == Reach::unknown) {
                failed(path, error);
            } else if (reach == Reach::inside) {
                search(path, *held);
            }
        }
    }
};

} // namespace

JournalRoots findJournalRoots(platform::FileSystem& files, platform::ReportSink& reports,
                              const platform::Interruptions& interruptions,
                              const std::string& folder, const NamedPlaces& named) {
    JournalWalk walk{files, reports, interruptions, named, {}, {}};
    std::string error;
    std::unique_ptr<platform::HeldFolder> held = files.holdFolder(folder, error);
    if (!held) {
        walk.failed(folder, error);
    } else {
        walk.search(folder, *held);
    }
    return std::move(walk.found);
}

} // namespace tessam
