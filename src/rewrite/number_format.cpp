#include "rewrite/number_format.h"

#include <charconv>

namespace tessam {

void appendFixedSix(std::string& text, double value) {
    // The largest double has 309 digits before the point.
    char digits[400];
    auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    text.append(digits, result.ptr);
}

void appendInteger(std::string& text, std::int32_t value) {
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

} // namespace tessam
