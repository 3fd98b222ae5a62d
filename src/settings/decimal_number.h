#pragma once

#include <cstddef>
#include <string_view>

namespace tessam {

// White space as the C locale knows it: blank, tab, and the line and page breaks.
bool isWhiteSpace(char c);

// `text` without the white space at either end.
std::string_view trimWhiteSpace(std::string_view text);

struct LeadingNumber {
    bool found = false;
    double value = 0.0;
    // Index just past the number in the text it was read from.
    std::size_t end = 0;
};

// The longest decimal number at the start of `text` after white space: an
// optional sign, digits with an optional point and fraction (or a point and
// digits), an optional exponent. Nothing but decimal: no hexadecimal, no "inf"
// or "nan". Always read in the C conventions, whatever the process locale. A
// number beyond the double range reads as an infinity, one too small for it as
// zero.
LeadingNumber readLeadingNumber(std::string_view text);

// True when `text` is white space, one decimal number, white space, and nothing else.
bool readPlainNumber(std::string_view text, double& value);

} // namespace tessam
