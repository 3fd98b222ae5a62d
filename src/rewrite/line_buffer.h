#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tessam {

// The longest line that is rewritten, its line end not counted; a longer
// one is copied through whole as it is.
inline constexpr std::size_t lineCapacity = 4095;

// One line of a script without its line end. The length is kept beside the
// text, so a line that holds a NUL byte is still carried over whole. The two
// bytes beyond the capacity take the line end (or, while a line is being
// gathered, a CR that may turn out to stand before its LF), so that a line
// leaves for the file in one write from where it was gathered.
struct LineBuffer {
    std::array<char, lineCapacity + 2> text;
    std::size_t length = 0;
};

inline std::string_view lineText(const LineBuffer& line) { return {line.text.data(), line.length}; }

// Where a line stands in its script. The first may begin with a UTF-8
// byte-order mark, which stays in the file but is no part of any name the
// reports show: editors hide it, and a name shown with it would read as
// the same name with three stray bytes before it.
enum class LinePlace { opensScript, later };

inline constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

} // namespace tessam
