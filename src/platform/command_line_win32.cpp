#include "platform/command_line.h"

#include "platform/win32_support.h"

#include <algorithm>
#include <cctype>
#include <string_view>

// The C runtime would expand the patterns before main, with no way to keep
// "/?" as typed (it would stand for every one-letter name in the root of
// the drive), and only those outside quotes.
extern "C" {
int _dowildcard = 0;
}

namespace tessam::platform {

using win32::calls;
namespace {

bool isPattern(std::string_view argument) {
    return argument.find_first_of("*?") != std::string_view::npos && argument != "/?" &&
           argument != "-?";
}

// Each name `pattern` matches, after the folder part of the pattern as it
// was typed; none where it matches nothing or cannot be read.
std::vector<std::string> matchesOf(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE first = calls().FindFirstFileA(pattern.c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) {
        return names;
    }
    const win32::OwnedListing listing(first);
    const std::size_t folderEnd = pattern.find_last_of("\\/:");
    const std::string folder = folderEnd == std::string::npos ? std::string()
                                                              : pattern.substr(0, folderEnd + 1);
    do {
        const std::string_view name = found.cFileName;
        if (name != "." && name != "..") {
            names.push_back(folder + std::string(name));
        }
    } while (calls().FindNextFileA(listing.get(), &found));
    // The same order on every file system: the one NTFS lists names in.
    const auto upper = [](unsigned char c) { return std::toupper(c); };
    std::ranges::stable_sort(names, [&](const std::string& a, const std::string& b) {
        return std::ranges::lexicographical_compare(a, b, {}, upper, upper);
    });
    return names;
}

} // namespace

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int at = 0; at < argc; ++at) {
        std::vector<std::string> matches;
        if (at > 0 && isPattern(argv[at])) {
            matches = matchesOf(argv[at]);
        }
        if (matches.empty()) {
            matches.emplace_back(argv[at]);
        }
        arguments.insert(arguments.end(), matches.begin(), matches.end());
    }
    return arguments;
}

} // namespace tessam::platform
