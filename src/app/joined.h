#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessam {

// `parts` one after another in their order, each after `separator` once
// the text has begun.
inline std::string joined(const std::vector<std::string>& parts, std::string_view separator = {}) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

} // namespace tessam
