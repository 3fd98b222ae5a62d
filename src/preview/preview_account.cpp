#include "preview/preview_account.h"

#include "platform/paths.h"
#include "rewrite/update_file.h"
#include "settings/texts.h"

namespace tessam {
namespace {

// As many links in a row as the system follows.
constexpr int linksFollowed = 40;

struct SplitPath {
    std::string folder;
    std::string name;
};

SplitPath splitPath(const std::string& path) {
    std::size_t last = path.find_last_of(platform::pathSeparators);
    if (last == std::string::npos) {
        return {".", path};
    }
    // "/a.py" and "C:\a.py" are in a root, which keeps its separator ("C:"
    // alone is the current folder of drive C).
    bool root = last == 0 || path[last - 1] == ':';
    return {path.substr(0, root ? last + 1 : last), path.substr(last + 1)};
}

bool isAbsolute(const std::string& path) {
    return path.find_first_of(platform::pathSeparators) == 0 || (path.size() > 1 && path[1] == ':');
}

} // namespace

PreviewAccount::EntryHistory* PreviewAccount::historyOf(const std::string& path) {
    SplitPath split = splitPath(path);
    platform::FileIdentity identity;
    if (!files_.identity(split.folder, identity)) {
        return nullptr;
    }
    return &histories_[EntryKey{identity.volume, identity.index, split.name}];
}

// How many times the run will already have scaled what it reads at `path`,
// whose own history is `history`: a link is read through, to what it leads
// to at this point of the run.
int PreviewAccount::earlierPassesOf(const std::string& path, const EntryHistory* history) {
    std::string current = path;
    for (int hop = 0; hop < linksFollowed; ++hop) {
        if (hop > 0) {
            history = historyOf(current);
        }
        if (history != nullptr && history->replaced) {
            return history->updates;
        }
        std::string target;
        if (!files_.readSymbolicLink(current, target)) {
            return 0;
        }
        current = isAbsolute(target) ? target
                                     : splitPath(current).folder + platform::pathSeparator + target;
    }
    return 0;
}

int PreviewAccount::scriptBegun(const std::string& path) {
    EntryHistory* tracked = historyOf(path);
    untracked_ = EntryHistory{};
    current_ = tracked != nullptr ? tracked : &untracked_;
    const bool firstMeeting = !current_->met;
    current_->met = true;
    earlierPasses_ = earlierPassesOf(path, tracked);
    if (earlierPasses_ > 0 && !current_->notedTwice) {
        reports_.print(texts::scaledTwice(path));
        current_->notedTwice = true;
    }
    const std::string copyPath = path + temporarySuffix;
    // A copy that is a link, even one that leads nowhere, is still in the
    // way of the run.
    if (firstMeeting && platform::entryExists(files_, copyPath)) {
        reports_.print(texts::leftoverCopy(copyPath));
    }
    tally_.begun();
    return earlierPasses_;
}

void PreviewAccount::scriptUpdated(const std::string&, const ScriptOutcome& outcome) {
    current_->replaced = true;
    current_->updates = earlierPasses_ + 1;
    tally_.updated(outcome);
}

// The script stays the file it was: a later pass reads what this one read.
void PreviewAccount::scriptLeftAlone(const std::string&, const ScriptOutcome& outcome) {
    tally_.leftAlone(outcome);
}

void PreviewAccount::failureReported() { tally_.failed(); }

} // namespace tessam
