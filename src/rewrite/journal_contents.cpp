#include "rewrite/journal_contents.h"

#include "platform/paths.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <string_view>

namespace tessam {
namespace {

constexpr std::string_view recordPrefix = "run-";
constexpr std::string_view recordSuffix = ".record";
constexpr std::string_view keptSuffix = ".kept";

bool digitsOf(std::string_view text, int& number) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, number);
    return !text.empty() && failure == std::errc() && stop == end && number >= 0;
}

// The sequence number of a record's name; 0 for a name of another form.
int sequenceOfRecord(std::string_view name) {
    int sequence = 0;
    if (name.starts_with(recordPrefix) && name.ends_with(recordSuffix) &&
        digitsOf(name.substr(recordPrefix.size(),
                             name.size() - recordPrefix.size() - recordSuffix.size()),
                 sequence)) {
        return sequence;
    }
    return 0;
}

// The run number a kept file's name begins with; 0 for another form.
int sequenceOfKept(std::string_view name) {
    const std::size_t dash = name.find('-');
    int sequence = 0;
    if (!name.ends_with(keptSuffix) || dash == std::string_view::npos ||
        !digitsOf(name.substr(0, dash), sequence)) {
        return 0;
    }
    return sequence;
}

bool isSeparator(char character) {
    return std::string_view(platform::pathSeparators).find(character) != std::string_view::npos;
}

} // namespace

bool isJournalFolder(std::string_view name) {
    if (name.size() != journalFolderName.size()) {
        return false;
    }
    return std::equal(name.begin(), name.end(), journalFolderName.begin(), [](char a, char b) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return a == b || (platform::namesIgnoreCase && lower(a) == lower(b));
    });
}

std::string recordName(int sequence) {
    char name[32];
    std::snprintf(name, sizeof name, "run-%06d.record", sequence);
    return name;
}

std::string keptName(int sequence, int step) {
    char name[48];
    std::snprintf(name, sizeof name, "%06d-%d.kept", sequence, step);
    return name;
}

int stepOfKept(const std::string& kept) {
    const std::size_t dash = kept.find('-');
    int step = 0;
    if (sequenceOfKept(kept) == 0 ||
        !digitsOf(
            std::string_view(kept).substr(dash + 1, kept.size() - dash - 1 - keptSuffix.size()),
            step)) {
        return 0;
    }
    return step;
}

std::string pathUnderRoot(const std::string& root, const std::string& script) {
    std::string relative = script;
    if (script.size() > root.size() && script.starts_with(root)) {
        // The walk joins the root and the rest with a separator; a root that
        // ends in one ("/", "C:\") has it already.
        if (isSeparator(root.back())) {
            relative = script.substr(root.size());
        } else if (isSeparator(script[root.size()])) {
            relative = script.substr(root.size() + 1);
        }
    } else if (root.size() == 3 && root[1] == ':' && root[2] == '.' &&
               script.starts_with(root.substr(0, 2))) {
        // "C:a.py", in the current folder of drive C ("C:.").
        relative = script.substr(2);
    }
    // A root named with a separator at its end ("mod/") is joined with one
    // more: "mod//a.py".
    const std::size_t start = relative.find_first_not_of(platform::pathSeparators);
    relative.erase(0, start == std::string::npos ? relative.size() : start);
    for (char& character : relative) {
        if (isSeparator(character)) {
            character = '/';
        }
    }
    return relative;
}

std::string pathFromRoot(const std::string& root, const std::string& relative) {
    std::string path = root;
    if (path.empty() || !isSeparator(path.back())) {
        path += platform::pathSeparator;
    }
    for (const char character : relative) {
        path += character == '/' ? platform::pathSeparator : character;
    }
    return path;
}

bool readJournal(platform::JournalFolder& journal, JournalContents& contents, std::string& error) {
    contents = {};
    std::vector<std::string> names;
    if (!journal.list(names, error)) {
        return false;
    }
    for (const std::string& name : names) {
        if (const int sequence = sequenceOfRecord(name); sequence > 0) {
            JournalEntry entry{sequence, name, std::nullopt};
            std::string bytes;
            // A record the disk fails to give is no record of a later
            // format: passed over, an undo would take back the run before
            // it instead, and a run would prune around it.
            if (!journal.read(name, bytes, error)) {
                contents = {};
                return false;
            }
            std::string unreadable;
            entry.record = parseRecord(bytes, unreadable);
            contents.records.push_back(std::move(entry));
            contents.nextSequence = std::max(contents.nextSequence, sequence + 1);
        } else if (sequenceOfKept(name) > 0) {
            contents.keptFiles.push_back(name);
        }
    }
    std::sort(contents.records.begin(), contents.records.end(),
              [](const JournalEntry& a, const JournalEntry& b) { return a.sequence < b.sequence; });
    return true;
}

void removeOrphans(platform::JournalFolder& journal, JournalContents& contents) {
    std::set<std::string> named;
    std::set<int> unreadable;
    for (const JournalEntry& entry : contents.records) {
        if (!entry.record) {
            unreadable.insert(entry.sequence);
            continue;
        }
        for (const KeptScript& script : entry.record->scripts) {
            named.insert(script.kept);
        }
    }
    std::vector<std::string> remaining;
    for (const std::string& kept : contents.keptFiles) {
        std::string error;
        // One that cannot be removed now is tried again by the next run.
        if (named.contains(kept) || unreadable.contains(sequenceOfKept(kept)) ||
            !journal.remove(kept, error)) {
            remaining.push_back(kept);
        }
    }
    contents.keptFiles = std::move(remaining);
}

void removeRun(platform::JournalFolder& journal, JournalContents& contents, std::size_t index,
               bool now) {
    const JournalEntry entry = contents.records.at(index);
    contents.records.erase(contents.records.begin() + static_cast<std::ptrdiff_t>(index));
    std::string error;
    if (!journal.remove(entry.name, error)) {
        return;
    }
    // With its record gone, its kept files are no run's: they go while the
    // run goes on (one killed meanwhile leaves them for the next to remove).
    std::vector<std::string> remaining;
    for (const std::string& kept : contents.keptFiles) {
        if (sequenceOfKept(kept) == entry.sequence) {
            if (now) {
                journal.remove(kept, error);
            } else {
                journal.removeSoon(kept);
            }
        } else {
            remaining.push_back(kept);
        }
    }
    contents.keptFiles = std::move(remaining);
}

} // namespace tessam
