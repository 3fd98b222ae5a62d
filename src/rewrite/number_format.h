#pragma once

#include <cstdint>
#include <string>

namespace tessam {

// printf's "%1.6f" in the C conventions, on every platform the same bytes:
// rounded on the exact binary value, ties to even (0.0078125 gives 0.007812).
void appendFixedSix(std::string& text, double value);

// printf's "%i".
void appendInteger(std::string& text, std::int32_t value);

} // namespace tessam
