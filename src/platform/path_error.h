#pragma once

#include <string>

namespace tessam::platform {

// A failure as the reports give it: the file or folder it befell, then the
// system's words for it ("mod/ship.py: Permission denied").
inline std::string pathError(const std::string& path, const std::string& reason) {
    return path + ": " + reason;
}

} // namespace tessam::platform
