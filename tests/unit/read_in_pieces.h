#pragma once

// A copier's reader over text in memory, handed out in pieces of a given
// size, so that lines straddle reads as they do from a file.

#include "rewrite/line_copier.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tessam {

inline ReadBytes readInPieces(std::string_view text, std::size_t pieceSize) {
    return
        [text, pieceSize, offset = std::size_t{0}](std::string_view& bytes, std::string&) mutable {
            bytes = text.substr(offset, pieceSize);
            offset += bytes.size();
            return true;
        };
}

} // namespace tessam
