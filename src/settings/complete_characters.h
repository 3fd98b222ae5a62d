#pragma once

// Where narrow text may be split without splitting a character in two. Text
// that reaches the console in pieces is converted piece by piece; a piece
// that ends part way into a character is truncated at the length these give,
// and the bytes after it are put before the next piece. A name a report
// shortens is truncated the same way.

#include <array>
#include <cstddef>
#include <string_view>

namespace tessam {

// The length of the longest start of `text` that does not end part way into
// a UTF-8 character. Only a beginning that more bytes could still complete is
// left out: a byte that can begin no character, or a beginning that is wrong
// already, counts as complete, to be shown as the system shows bad text.
std::size_t completeUtf8Length(std::string_view text);

// The same for a code page of one- and two-byte characters, whose lead bytes
// are marked in `leadBytes` (a single-byte code page marks none). Which byte
// is a lead byte shows only from the start, so `text` must begin with a
// character.
std::size_t completeDoubleByteLength(std::string_view text, const std::array<bool, 256>& leadBytes);

} // namespace tessam
