/*
 * Tests a product of two doubles kept as a sign, a 64-bit significand and a binary exponent, worth
 * significand × 2^exponent (the exact case 3.0 × -0.5 gives 0xC000000000000000 × 2^-63 = -1.5),
 * and its two consumers: roundToDouble and truncateToInt32. Table tests run each case through both
 * multiplyExtended and multiplyExtendedSoftware. Hand-built ExtendedProduct values reach the
 * rounding and truncation edges directly. A seeded random run checks the software product bit for
 * bit against the hardware one and against long double arithmetic, and is skipped where long
 * double lacks a 64-bit significand.
 */
#include "rewrite/extended_product.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

namespace tessam {
namespace {

// The significand of any power of two: 1.0 is topBit at exponent -63.
constexpr std::uint64_t topBit = std::uint64_t{1} << 63;
constexpr double doubleMax = std::numeric_limits<double>::max();
constexpr double doubleMin = std::numeric_limits<double>::min();
// 2^-1074, the smallest subnormal.
constexpr double doubleTrueMin = std::numeric_limits<double>::denorm_min();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Bitwise, so that -0.0 and 0.0 are told apart.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Both products, so the vectors hold for the path this build uses and for the portable one.
struct NamedMultiply {
    const char *name;
    ExtendedProduct (*multiply)(double, double);
};
// Every table test loops over both entries, so a case added once checks both paths.
constexpr std::array<NamedMultiply, 2> multiplies{{
    {"multiplyExtended", multiplyExtended},
    {"multiplyExtendedSoftware", multiplyExtendedSoftware},
}};

// Truncation works on the exact product rather than on the rounded double: 25 × 1.2 truncates to
// 29 here, though it rounds to 30.0 below.
TEST(ExtendedProductTest, KnownProductsTruncate) {
    struct Case {
        double a;
        double b;
        bool fits;
        std::int32_t truncated;
    };
    const Case cases[] = {
        {25.0, 1.2, true, 29}, // the stored 1.2 is low, so the exact product is just below 30
        {10.0, 0.3, true, 2},
        {2147483647.0, 1.0, true, 2147483647},
        {2147483648.0, 1.0, false, 0},
        {-2147483648.0, 1.0, true, -2147483648},
        {-2147483648.9, 1.0, true, -2147483648},
        {-2147483649.0, 1.0, false, 0},
        {-0.75, 1.0, true, 0},
        {1e300, 1e300, false, 0},
        {1e-300, 1e-300, true, 0},
    };
    for (const NamedMultiply &m : multiplies) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << m.name << "(" << c.a << ", " << c.b << ")");
            // A value no case expects, so a call that reports success without writing result
            // cannot pass.
            std::int32_t result = 12345;
            // ASSERT rather than EXPECT: when fits is wrong, result means nothing and the check
            // below would only add noise.
            ASSERT_EQ(truncateToInt32(m.multiply(c.a, c.b), result), c.fits);
            if (c.fits) {
                EXPECT_EQ(result, c.truncated);
            }
        }
    }
}

// Results are compared bit for bit, so the sign of a zero product counts, as does overflow to a
// signed infinity. doubleTrueMin × 0.75 is three quarters of the smallest step, so it rounds to
// that step rather than to zero.
TEST(ExtendedProductTest, KnownProductsRoundToDouble) {
    struct Case {
        double a;
        double b;
        double expected;
    };
    const Case cases[] = {
        {12.3456789, 2.0, 24.6913578},
        {25.0, 1.2, 30.0},
        {-0.0, 5.0, -0.0},
        {-0.0, -5.0, 0.0},
        {0.0, -5.0, -0.0},
        {doubleMax, 2.0, infinity},
        {-doubleMax, 2.0, -infinity},
        {doubleMin, 0.5, doubleMin / 2}, // lands exactly on a subnormal
        {doubleTrueMin, 0.5, 0.0},       // a tie between zero and the smallest subnormal
        {doubleTrueMin, 0.75, doubleTrueMin},
        {-doubleTrueMin, 0.25, -0.0},
    };
    for (const NamedMultiply &m : multiplies) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << m.name << "(" << c.a << ", " << c.b << ")");
            EXPECT_EQ(bitsOf(roundToDouble(m.multiply(c.a, c.b))), bitsOf(c.expected));
        }
    }
}

// Exact results worked out by hand, so the portable path is checked on builds that have no
// hardware product to compare it with.
TEST(ExtendedProductTest, ProductsRoundToSixtyFourBitsHalfToEven) {
    struct Case {
        const char *what;
        double a;
        double b;
        ExtendedProduct expected;
    };
    const Case cases[] = {
        {"exact", 3.0, -0.5, {true, 0xC000000000000000u, -63}},
        {"zero keeps the xor of the signs", -0.0, 0.0, {true, 0, 0}},
        // (2^52 + 1)(2^52 + 2^40) drops exactly half of the last kept bit, which is even.
        {"tie stays even", 1.0 + 0x1p-52, 1.0 + 0x1p-12, {false, 0x8008000000000800u, -63}},
        // With b one step of 2^-11 larger the kept significand is odd, so the tie rounds up.
        {"tie rounds up to even",
         1.0 + 0x1p-52,
         1.0 + 0x1p-12 + 0x1p-11,
         {false, 0x8018000000000802u, -63}},
        // 2^66 - 1 is 66 ones: rounding carries into the next power of two.
        {"carry out of the significand", 0x1p33 + 1, 0x1p33 - 1, {false, topBit, 3}},
        {"largest doubles", doubleMax, doubleMax, {false, 0xFFFFFFFFFFFFF000u, 1984}},
        {"smallest subnormals", doubleTrueMin, -doubleTrueMin, {true, topBit, -2211}},
        {"subnormal by normal", 3 * doubleTrueMin, 0x1p1000, {false, 0xC000000000000000u, -136}},
    };
    for (const NamedMultiply &m : multiplies) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << m.name << ": " << c.what);
            const ExtendedProduct p = m.multiply(c.a, c.b);
            EXPECT_EQ(p.negative, c.expected.negative);
            EXPECT_EQ(p.significand, c.expected.significand);
            EXPECT_EQ(p.exponent, c.expected.exponent);
        }
    }
}

// Rounding keeps 53 of the 64 bits, so the low 11 bits decide. 0x400 is exactly half of the
// dropped unit 0x800: with the kept bit even, topBit|0x400 stays 1.0, and with it odd, 0xC00
// rounds up to 1 + 2^-51. In the subnormal range the unit is 2^-1074 instead. 1.5 × 2^-1074 rounds
// up to 2 and 2.5 × 2^-1074 rounds down to 2, both to even. The last case shows roundToDouble
// accepts a significand whose top bit is clear.
TEST(ExtendedProductTest, RoundToDoubleFromHandBuiltValues) {
    // Exponent of a significand with its top bit set that puts the value in [2^e, 2^(e+1)).
    const auto at = [](int e) { return e - 63; };
    struct Case {
        const char *what;
        ExtendedProduct value;
        double expected;
    };
    const Case cases[] = {
        {"half below even stays", {false, topBit | 0x400, at(0)}, 1.0},
        {"half below odd rounds up", {false, topBit | 0xC00, at(0)}, 1.0 + 0x1p-51},
        {"just above half rounds up", {false, topBit | 0x401, at(0)}, 1.0 + 0x1p-52},
        {"just below half rounds down", {false, topBit | 0x3FF, at(0)}, 1.0},
        {"all ones carry into the next power", {false, ~std::uint64_t{0}, at(0)}, 2.0},
        {"negative", {true, topBit | 0xC00, at(0)}, -(1.0 + 0x1p-51)},
        {"largest double", {false, 0xFFFFFFFFFFFFF800u, at(1023)}, doubleMax},
        {"tie above the largest double overflows",
         {false, 0xFFFFFFFFFFFFFC00u, at(1023)},
         infinity},
        {"far above the range", {true, topBit, 100000}, -infinity},
        {"smallest normal", {false, topBit, at(-1022)}, doubleMin},
        {"subnormal rounding up into the normal range",
         {false, 0xFFFFFFFFFFFFFC00u, at(-1023)},
         doubleMin},
        {"subnormal tie to even goes up",
         {false, 0xC000000000000000u, at(-1074)},
         2 * doubleTrueMin},
        {"subnormal tie to even goes down",
         {false, 0xA000000000000000u, at(-1073)},
         2 * doubleTrueMin},
        {"half the smallest subnormal is a tie with zero", {false, topBit, at(-1075)}, 0.0},
        // Rounding to 53 bits first would turn this into that tie and give zero.
        {"a hair above half rounds once, up", {false, topBit | 0x8, at(-1075)}, doubleTrueMin},
        {"far below the range", {true, topBit, -100000}, -0.0},
        {"zero", {true, 0, 0}, -0.0},
        {"significand without its top bit", {false, 3, 0}, 3.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bitsOf(roundToDouble(c.value)), bitsOf(c.expected));
    }
}

// At exponent -33, ~0 is 2^31 - 2^-33, so its magnitude truncates to 2^31 - 1. At -32, topBit is
// exactly 2^31: it fits only when negative. Any nonzero fraction is dropped toward zero, as in
// -(2^31 + 2^-32).
TEST(ExtendedProductTest, TruncateHandBuiltValues) {
    struct Case {
        ExtendedProduct value;
        bool fits;
        std::int32_t truncated;
    };
    const Case cases[] = {
        {{false, 0, 0}, true, 0},
        {{true, topBit, -64}, true, 0},                      // -0.5
        {{false, ~std::uint64_t{0}, -64}, true, 0},          // just below 1
        {{true, ~std::uint64_t{0}, -33}, true, -2147483647}, // a hair inside -2^31
        {{false, topBit, -32}, false, 0},                    // 2^31
        {{true, topBit, -32}, true, -2147483648},            // -2^31
        {{true, topBit | 1, -32}, true, -2147483648},        // a hair beyond -2^31
        {{true, topBit, -31}, false, 0},                     // -2^32
        {{false, topBit, 0}, false, 0},                      // 2^63
        {{false, topBit, 100000}, false, 0},
        {{true, topBit, -100000}, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.value.negative << " " << c.value.significand << " " << c.value.exponent);
        std::int32_t result = 12345;
        ASSERT_EQ(truncateToInt32(c.value, result), c.fits);
        if (c.fits) {
            EXPECT_EQ(result, c.truncated);
        }
    }
}

// The double overload: infinities and NaN never fit, and truncation goes toward zero on both
// sides.
TEST(ExtendedProductTest, TruncateDouble) {
    struct Case {
        double value;
        bool fits;
        std::int32_t truncated;
    };
    const Case cases[] = {
        {2147483647.9, true, 2147483647},
        {2147483648.0, false, 0},
        {-2147483648.9, true, -2147483648},
        {-2147483649.0, false, 0},
        {-0.9, true, 0},
        {29.999999999999996, true, 29},
        {infinity, false, 0},
        {-infinity, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::int32_t result = 12345;
        ASSERT_EQ(truncateToInt32(c.value, result), c.fits);
        if (c.fits) {
            EXPECT_EQ(result, c.truncated);
        }
    }
}

// Operand pairs of the kinds scripts hold, plus the extremes: whole numbers and near misses
// times the usual scale factors, arbitrary bit patterns, subnormals, and random signs.
class OperandSource {
public:
    // A fixed seed makes the sequence, and so any failure, repeat from run to run.
    explicit OperandSource(std::uint64_t seed) : rng_(seed) {}

    // Picks one of four kinds with equal odds. It then flips each sign on its own coin and swaps
    // the pair half the time, so a special operand turns up in either position.
    std::array<double, 2> next() {
        std::array<double, 2> pair{};
        switch (rng_() % 4) {
        case 0:
            pair = {anyFinite(), anyFinite()};
            break;
        case 1:
            pair = {subnormal(), rng_() % 2 == 0 ? subnormal() : anyFinite()};
            break;
        case 2:
            pair = {nearWhole(), scaleFactor()};
            break;
        default:
            pair = {moderate(), moderate()};
            break;
        }
        for (double &value : pair) {
            if (rng_() % 2 == 0) {
                value = -value;
            }
        }
        if (rng_() % 2 == 0) {
            std::swap(pair[0], pair[1]);
        }
        return pair;
    }

private:
    // Reinterprets 64 random bits as a double. The draw is retried when the exponent field is all
    // ones, giving infinity or NaN, which happens about once in 2048 draws.
    double anyFinite() {
        for (;;) {
            const double value = std::bit_cast<double>(rng_());
            if (std::isfinite(value)) {
                return value;
            }
        }
    }

    // Keeping only the low 52 bits clears the exponent field and the sign, giving a positive
    // subnormal, or zero if all 52 bits are zero.
    double subnormal() { return std::bit_cast<double>(rng_() & ((std::uint64_t{1} << 52) - 1)); }

    // Exponent from -64 to 64. rng_() >> 11 leaves 53 random bits, and scaling by 2^-53 turns them
    // into a fraction below 1 that is added to 1.0.
    double moderate() {
        const int exponent = static_cast<int>(rng_() % 129) - 64;
        return std::ldexp(1.0 + static_cast<double>(rng_() >> 11) * 0x1p-53, exponent);
    }

    // A whole number, or one a few steps or a tiny fraction away from it.
    double nearWhole() {
        // k runs from 0 to 99999. In the last kind the added ±2^-n, with n from 1 to 60, can
        // vanish in rounding when it falls below half a step of k.
        const double k = static_cast<double>(rng_() % 100000);
        switch (rng_() % 3) {
        case 0:
            return k;
        case 1:
            return steps(k, static_cast<int>(rng_() % 9) - 4);
        default:
            return k + std::ldexp(rng_() % 2 == 0 ? 1.0 : -1.0, -static_cast<int>(rng_() % 60) - 1);
        }
    }

    // One of nine common factors, moved up to two representable doubles either way.
    double scaleFactor() {
        constexpr std::array<double, 9> factors{1.1, 1.2, 0.3, 0.7, 1.5, 3.0, 0.1, 2.5, 1.25};
        return steps(factors[rng_() % factors.size()], static_cast<int>(rng_() % 5) - 2);
    }

    // Each nextafter moves one representable double toward the matching infinity, so count = -3
    // lands three doubles below value.
    static double steps(double value, int count) {
        for (; count > 0; --count) {
            value = std::nextafter(value, infinity);
        }
        for (; count < 0; ++count) {
            value = std::nextafter(value, -infinity);
        }
        return value;
    }

    std::mt19937_64 rng_;
};

// The two products must agree in every field. Rounding the software product must then equal
// converting the long double product to double. Truncation must agree with truncating that long
// double.
TEST(ExtendedProductTest, SoftwareMatchesHardware) {
    if (!hasHardwareExtendedProduct()) {
        GTEST_SKIP() << "long double has no 64-bit significand in this build";
    }
    OperandSource source(0x7E55A3u);
    for (int i = 0; i < 200000; ++i) {
        const auto [a, b] = source.next();
        // Hexfloat prints the operands exactly, so a failing pair can be replayed.
        SCOPED_TRACE(testing::Message() << std::hexfloat << a << " * " << b);
        const ExtendedProduct software = multiplyExtendedSoftware(a, b);
        const ExtendedProduct hardware = multiplyExtendedHardware(a, b);
        ASSERT_EQ(software.negative, hardware.negative);
        ASSERT_EQ(software.significand, hardware.significand);
        ASSERT_EQ(software.exponent, hardware.exponent);

        // a is widened first, so the multiply is done in long double.
        const long double product = static_cast<long double>(a) * b;
        ASSERT_EQ(bitsOf(roundToDouble(software)), bitsOf(static_cast<double>(product)));

        const long double truncated = std::trunc(product);
        // Both limits are exact in long double, so the range test on the truncated value has no
        // rounding of its own.
        const bool fits = truncated >= -2147483648.0L && truncated <= 2147483647.0L;
        std::int32_t result = 0;
        ASSERT_EQ(truncateToInt32(software, result), fits);
        if (fits) {
            ASSERT_EQ(result, static_cast<std::int32_t>(truncated));
        }
    }
}

} // namespace
} // namespace tessam
