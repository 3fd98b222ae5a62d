#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tessam {

// The longest line a script may have, its line end not counted.
inline constexpr std::size_t lineCapacity = 4095;

// One line of a script without its line end. The length is kept beside the
// text, so a line that holds a NUL byte is still carried over whole.
struct LineBuffer {
    std::array<char, lineCapacity + 1> text{};
    std::size_t length = 0;
};

inline std::string_view lineText(const LineBuffer& line) { return {line.text.data(), line.length}; }

} // namespace tessam
