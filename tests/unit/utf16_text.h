#pragma once

#include <string>
#include <string_view>

namespace tessam::testing {

// ASCII text in UTF-16 after its byte-order mark, in either byte order.
inline std::string utf16(std::string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

} // namespace tessam::testing
