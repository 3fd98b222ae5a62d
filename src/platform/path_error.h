#pragma once

#include <string>
#include <string_view>

namespace tessam::platform {

// A failure as the reports give it: the file or folder it befell, then the
// system's words for it ("mod/ship.py: Permission denied").
inline std::string pathError(std::string_view path, std::string_view reason) {
    std::string described;
    described.reserve(path.size() + 2 + reason.size());
    described.append(path).append(": ").append(reason);
    return described;
}

} // namespace tessam::platform
