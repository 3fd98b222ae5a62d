#include "rewrite/extended_product.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tessam {

namespace {

constexpr std::uint64_t topBit = std::uint64_t{1} << 63;
constexpr std::uint64_t lowHalf = 0xFFFFFFFFu;
constexpr std::uint64_t doubleFractionMask = (std::uint64_t{1} << 52) - 1;
constexpr int doubleExponentBias = 1023;
constexpr int doubleFractionBits = 52;
// Exponent of the last bit a double can hold; fixed below the normal range.
constexpr int doubleQuantumExponent = -1074;

constexpr bool longDoubleIsExtended = std::numeric_limits<long double>::digits == 64;

// |value| = integer * 2^exponent with the integer below 2^53.
struct ExactDouble {
    bool negative;
    std::uint64_t integer;
    int exponent;
};

ExactDouble splitDouble(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> doubleFractionBits) & 0x7FF);
    const std::uint64_t fraction = bits & doubleFractionMask;
    if (biased == 0) {
        return {negative, fraction, doubleQuantumExponent};
    }
    return {negative, fraction | (std::uint64_t{1} << doubleFractionBits),
            biased - doubleExponentBias - doubleFractionBits};
}

struct Wide {
    std::uint64_t high;
    std::uint64_t low;
};

// Schoolbook product on 32-bit halves: every partial product and the middle-column sum fit in
// 64 bits, so no wider integer type is needed.
Wide multiplyWide(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & lowHalf;
    const std::uint64_t a1 = a >> 32;
    const std::uint64_t b0 = b & lowHalf;
    const std::uint64_t b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0;
    const std::uint64_t p01 = a0 * b1;
    const std::uint64_t p10 = a1 * b0;
    const std::uint64_t p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & lowHalf) + (p10 & lowHalf);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & lowHalf)};
}

// Hand-built values need not be normalised; the rounding code below relies on the top bit.
ExtendedProduct normalised(const ExtendedProduct &p) {
    if (p.significand == 0 || (p.significand & topBit) != 0) {
        return p;
    }
    const int shift = std::countl_zero(p.significand);
    return {p.negative, p.significand << shift, p.exponent - shift};
}

// significand / 2^shift rounded to nearest, half to even, for shift in 1..64.
std::uint64_t shiftRightRounded(std::uint64_t significand, int shift) {
    if (shift == 64) {
        const bool aboveHalf = significand > topBit;
        return aboveHalf ? 1 : 0; // a tie rounds to the even value, zero
    }
    const std::uint64_t kept = significand >> shift;
    const std::uint64_t dropped = significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (dropped > half || (dropped == half && (kept & 1) != 0)) {
        return kept + 1;
    }
    return kept;
}

} // namespace

ExtendedProduct multiplyExtended(double a, double b) {
    if constexpr (longDoubleIsExtended) {
        return multiplyExtendedHardware(a, b);
    } else {
        return multiplyExtendedSoftware(a, b);
    }
}

ExtendedProduct multiplyExtendedSoftware(double a, double b) {
    const ExactDouble x = splitDouble(a);
    const ExactDouble y = splitDouble(b);
    const bool negative = x.negative != y.negative;
    Wide product = multiplyWide(x.integer, y.integer);
    if (product.high == 0 && product.low == 0) {
        return {negative, 0, 0};
    }

    // Bring the leading bit to the top of the high word so the high word is the candidate
    // significand and the low word is exactly what rounding has to look at.
    const int shift = product.high != 0 ? std::countl_zero(product.high)
                                        : 64 + std::countl_zero(product.low);
    if (shift >= 64) {
        product = {product.low << (shift - 64), 0};
    } else if (shift > 0) {
        product = {(product.high << shift) | (product.low >> (64 - shift)), product.low << shift};
    }
    int exponent = x.exponent + y.exponent + 64 - shift;

    std::uint64_t significand = product.high;
    if (product.low > topBit || (product.low == topBit && (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) { // all ones rounded up into the next power of two
            significand = topBit;
            ++exponent;
        }
    }
    return {negative, significand, exponent};
}

bool hasHardwareExtendedProduct() { return longDoubleIsExtended; }

ExtendedProduct multiplyExtendedHardware(double a, double b) {
    const long double product = static_cast<long double>(a) * b;
    const bool negative = std::signbit(product);
    if (product == 0) {
        return {negative, 0, 0};
    }
    // frexp and ldexp only move the exponent, so the significand comes out untouched.
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(product), &exponent);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    return {negative, significand, exponent - 64};
}

double roundToDouble(const ExtendedProduct &value) {
    const ExtendedProduct p = normalised(value);
    const std::uint64_t signBit = p.negative ? topBit : 0;
    if (p.significand == 0) {
        return std::bit_cast<double>(signBit);
    }
    constexpr std::uint64_t infinityBits = std::uint64_t{0x7FF} << doubleFractionBits;
    // Tested before anything is added to the exponent, so an extreme exponent cannot overflow.
    if (p.exponent > doubleExponentBias - 63) {
        return std::bit_cast<double>(signBit | infinityBits);
    }

    const int leading = p.exponent + 63; // |value| is in [2^leading, 2^(leading + 1))
    if (leading >= 1 - doubleExponentBias) {
        std::uint64_t integer = shiftRightRounded(p.significand, 63 - doubleFractionBits);
        int biased = leading + doubleExponentBias;
        // Rounding up out of the largest binade gives the bit pattern of infinity by itself.
        if (integer >> (doubleFractionBits + 1) != 0) {
            integer >>= 1;
            ++biased;
        }
        return std::bit_cast<double>(signBit |
                                     (static_cast<std::uint64_t>(biased) << doubleFractionBits) |
                                     (integer & doubleFractionMask));
    }

    // Subnormal: round straight to a multiple of the smallest quantum. A count of 2^52 quanta
    // has the bit pattern of the smallest normal double, so rounding up into it needs no care.
    const int shift = doubleQuantumExponent - p.exponent;
    const std::uint64_t quanta = shift > 64 ? 0 : shiftRightRounded(p.significand, shift);
    return std::bit_cast<double>(signBit | quanta);
}

bool truncateToInt32(const ExtendedProduct &value, std::int32_t &result) {
    const ExtendedProduct p = normalised(value);
    if (p.significand == 0 || p.exponent <= -64) {
        result = 0;
        return true;
    }
    if (p.exponent >= 0) { // at least 2^63
        return false;
    }
    const std::uint64_t magnitude = p.significand >> -p.exponent;
    const std::uint64_t limit = p.negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) {
        return false;
    }
    const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
    result = static_cast<std::int32_t>(p.negative ? -signedMagnitude : signedMagnitude);
    return true;
}

bool truncateToInt32(double value, std::int32_t &result) {
    if (!std::isfinite(value)) {
        return false;
    }
    const double truncated = std::trunc(value);
    if (truncated < -2147483648.0 || truncated > 2147483647.0) {
        return false;
    }
    result = static_cast<std::int32_t>(truncated);
    return true;
}

} // namespace tessam
