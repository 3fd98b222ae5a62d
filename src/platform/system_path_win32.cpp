// Names that the Win32 path rules would change, and the \\?\ form that
// reaches them as they are.

#include "platform/win32_support.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace tessam::platform::win32 {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices in every
// folder, with any extension.
bool isDeviceName(std::string_view name) {
    std::string base(name.substr(0, name.find('.')));
    base.erase(base.find_last_not_of(' ') + 1);
    std::ranges::transform(base, base.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") {
        return true;
    }
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

// A name that ends in a dot or a blank loses them; "." and ".." are the
// folder and its parent.
bool ruleChangesName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return name.back() == '.' || name.back() == ' ' || isDeviceName(name);
}

std::vector<std::string_view> namesOf(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at == path.size() || isSeparator(path[at])) {
            names.push_back(path.substr(start, at - start));
            start = at + 1;
        }
    }
    return names;
}

std::string currentFolder() {
    DWORD length = calls().GetCurrentDirectoryA(0, nullptr);
    std::string folder(length, '\0');
    length = calls().GetCurrentDirectoryA(length, folder.data());
    folder.resize(length);
    return folder;
}

// The folder a path that is not absolute is taken from, and the rest of it.
struct Rooted {
    std::string root;
    std::string_view rest;
};

Rooted rootOf(std::string_view path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        return {"UNC\\", path.substr(2)};
    }
    if (path.size() >= 2 && path[1] == ':') {
        if (path.size() >= 3 && isSeparator(path[2])) {
            return {std::string(path.substr(0, 2)) + "\\", path.substr(3)};
        }
        // "C:name" is in the current folder of drive C.
        std::string drive(path.substr(0, 2));
        std::array<char, MAX_PATH + 1> full{};
        DWORD length = calls().GetFullPathNameA(drive.c_str(), static_cast<DWORD>(full.size()),
                                                full.data(), nullptr);
        return {std::string(full.data(), length) + "\\", path.substr(2)};
    }
    const std::string current = currentFolder();
    if (!path.empty() && isSeparator(path[0])) {
        return {current.substr(0, 2) + "\\", path.substr(1)};
    }
    return {current + "\\", path};
}

} // namespace

std::string systemPath(const std::string& path) {
    if (path.starts_with("\\\\?\\") || std::ranges::none_of(namesOf(path), ruleChangesName)) {
        return path;
    }
    Rooted rooted = rootOf(path);
    std::string whole = rooted.root + std::string(rooted.rest);
    // The \\?\ form takes every part as it stands, "." and ".." too: they
    // are resolved here, as the rules would, and nothing else is.
    std::vector<std::string_view> kept;
    const std::vector<std::string_view> names = namesOf(whole);
    const std::size_t fixed = rooted.root.starts_with("UNC") ? 3 : 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        // The root's own parts (the drive, or UNC, the server and the
        // share) stay whatever they are.
        const bool ofRoot = i < fixed;
        if (!ofRoot && name == "..") {
            if (kept.size() > fixed) {
                kept.pop_back();
            }
        } else if (ofRoot || (!name.empty() && name != ".")) {
            kept.push_back(name);
        }
    }
    std::string result = "\\\\?\\";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        result += kept[i];
        if (i + 1 < kept.size() || kept.size() == 1) {
            result += '\\';
        }
    }
    return result;
}

} // namespace tessam::platform::win32
