/*
 * Checks the two number writers by appending into empty strings and comparing the whole result.
 * appendFixedSix must give six decimals rounded on the double's exact binary value, write any
 * magnitude in full, and use '.' whatever the C locale; appendInteger must cover the whole int32
 * range.
 */
#include "rewrite/number_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace tessam {
namespace {

std::string fixedSix(double value) {
    std::string text;
    appendFixedSix(text, value);
    return text;
}

// 0.0078125 and 0.0234375 are 1/128 and 3/128, exact in binary, so their seventh digit 5 is a true
// tie: 0.0078125 keeps the even 2 and gives 0.007812, while 0.0234375 turns the odd 7 into 8.
TEST(FixedSix, WritesSixDecimalsRoundedOnTheExactValue) {
    const std::pair<double, std::string> cases[] = {
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {5000.0, "5000.000000"},
        {12.3456789, "12.345679"},
        {24.6913578, "24.691358"},
        {-1.5, "-1.500000"},
        {0.0078125, "0.007812"}, // a tie on the binary value: to even
        {0.0234375, "0.023438"}, // a tie: to even, upwards
        {0.0000005, "0.000000"}, // just below the half in binary
        {0.0000015, "0.000002"}, // just above it
        {2.5e-7, "0.000000"},
        {1e15, "1000000000000000.000000"},
        {123456789012.5, "123456789012.500000"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(fixedSix(value), text) << value;
    }
}

TEST(FixedSix, WritesTheLargestDoubleInFull) {
    std::string text = fixedSix(std::numeric_limits<double>::max());
    // The largest double has 309 integer digits; the '.' and six zeros add 7 more, and its
    // negation adds one for the sign.
    EXPECT_EQ(text.size(), 309u + 7u);
    EXPECT_EQ(text.substr(0, 6), "179769");
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");
    EXPECT_EQ(fixedSix(-std::numeric_limits<double>::max()).size(), 309u + 8u);
}

TEST(FixedSix, IgnoresTheProcessLocale) {
    // The name is copied because the pointer setlocale returns may be overwritten by the calls
    // that follow.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                    // How the Windows C runtime spells it.
                    std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;
    EXPECT_EQ(fixedSix(1234.5), "1234.500000");
    std::setlocale(LC_ALL, saved.c_str());
    // The skip comes only after the saved locale is restored, so later tests run under the locale
    // the process had.
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
}

TEST(Integer, WritesSignedDecimal) {
    const std::pair<std::int32_t, std::string> cases[] = {{0, "0"},
                                                          {29, "29"},
                                                          {-4, "-4"},
                                                          {2147483647, "2147483647"},
                                                          {-2147483647 - 1, "-2147483648"}};
    for (const auto& [value, text] : cases) {
        std::string written;
        appendInteger(written, value);
        EXPECT_EQ(written, text);
    }
}

} // namespace
} // namespace tessam
