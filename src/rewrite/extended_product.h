#pragma once

// Scaled values must match, bit for bit, what an x87 unit produces when it multiplies two
// doubles at full precision: the exact product rounded once to a 64-bit significand, half to
// even. A product rounded to double can land on the other side of a whole number (25 x 1.2 gives
// 30 instead of just below it), so the 64-bit value is kept and only rounded or truncated at the
// point of use.
//
// Where long double is the x87 format the unit does the work; everywhere else the product is
// formed exactly in integers and rounded by hand, so every build gives the same answers.

#include <cstdint>

namespace tessam {

// |value| = significand * 2^exponent; the significand's top bit is set unless the value is zero.
// The exponent is an int so that products far outside the double range stay exact.
struct ExtendedProduct {
    bool negative = false;
    std::uint64_t significand = 0;
    int exponent = 0;
};

// The product the tool uses. Both inputs must be finite.
ExtendedProduct multiplyExtended(double a, double b);

// The exact product rounded to 64 significant bits, half to even, using only 64-bit integers so
// that it builds the same way on every compiler. Both inputs must be finite.
ExtendedProduct multiplyExtendedSoftware(double a, double b);

// True where long double has a 64-bit significand, so that the unit's own product can be used.
bool hasHardwareExtendedProduct();

// (long double)a * b taken apart exactly. Only meaningful when hasHardwareExtendedProduct(); it
// also relies on the x87 precision control being left at 64 bits, which is the startup state on
// the platforms where long double is the x87 format.
ExtendedProduct multiplyExtendedHardware(double a, double b);

// The nearest double, half to even, rounded once from the 64-bit value (also in the subnormal
// range); values beyond the double range become infinity of the right sign.
double roundToDouble(const ExtendedProduct &p);

// Truncates toward zero; false when the truncated value does not fit a 32-bit signed integer.
bool truncateToInt32(const ExtendedProduct &p, std::int32_t &result);

// Truncates toward zero; false for infinities, NaN and values whose truncation does not fit.
bool truncateToInt32(double value, std::int32_t &result);

} // namespace tessam
