/*
 * Tests the two number readers. readLeadingNumber takes the longest decimal number at the start of
 * a text, after blanks, and reports where it ends. readPlainNumber accepts a text only when it is
 * one such number with nothing but blanks around it. Further tests pin exact rounding to the
 * nearest double, and check that a process locale with a decimal comma changes nothing.
 */
#include "settings/decimal_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace tessam {
namespace {

// end counts from the start of the text, leading blanks included, so "  \t7" ends at 4.
struct LeadingCase {
    std::string text;
    bool found;
    double value;
    std::size_t end;
};

// An exponent marker counts only with digits after it, so "1e+" reads 1 and ends at 1. Overflow
// still counts as found, as infinity, while the words inf and nan are not numbers. An exponent too
// large for any integer type still ends at the text's end, as with the 22-character
// "1e99999999999999999999".
TEST(ReadLeadingNumber, TakesTheLongestLeadingDecimalNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const LeadingCase cases[] = {
        {"2", true, 2.0, 1},
        {"0.5", true, 0.5, 3},
        {"+3", true, 3.0, 2},
        {"-2", true, -2.0, 2},
        {"1.5e2", true, 150.0, 5},
        {"2x", true, 2.0, 1},
        {"  \t7", true, 7.0, 4},
        {"5.", true, 5.0, 2},
        {".25", true, 0.25, 3},
        {"-.5", true, -0.5, 3},
        {"1e", true, 1.0, 1},
        {"1e+", true, 1.0, 1},
        {"1E-2", true, 0.01, 4},
        {"3.0e+1x", true, 30.0, 6},
        {"0x10", true, 0.0, 1},
        {"1_000", true, 1.0, 1},
        {"1,5", true, 1.0, 1},
        {"1e999", true, inf, 5},
        {"-1e999", true, -inf, 6},
        {"123456789e301", true, inf, 13},
        {"0.000001e-400", true, 0.0, 13},
        {"1e-999", true, 0.0, 6},
        {"1e99999999999999999999", true, inf, 22},
        {"0e99999999999999999999", true, 0.0, 22},
        {"fast", false, 0.0, 0},
        {"", false, 0.0, 0},
        {"   ", false, 0.0, 0},
        {".", false, 0.0, 0},
        {"-", false, 0.0, 0},
        {"+.e5", false, 0.0, 0},
        {"inf", false, 0.0, 0},
        {"nan", false, 0.0, 0},
        {"-speed", false, 0.0, 0},
        {"e5", false, 0.0, 0},
    };
    for (const LeadingCase& c : cases) {
        LeadingNumber number = readLeadingNumber(c.text);
        EXPECT_EQ(number.found, c.found) << c.text;
        // value and end are checked only for found numbers; what a miss leaves in them is not
        // tested.
        if (c.found) {
            EXPECT_EQ(number.value, c.value) << c.text;
            EXPECT_EQ(number.end, c.end) << c.text;
        }
    }
}

TEST(ReadLeadingNumber, RoundsToTheNearestDouble) {
    EXPECT_EQ(readLeadingNumber("0.1").value, 0.1);
    EXPECT_EQ(readLeadingNumber("12.3456789").value, 12.3456789);
    EXPECT_EQ(readLeadingNumber("4.9406564584124654e-324").value,
              std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(readLeadingNumber("1.7976931348623157e308").value,
              std::numeric_limits<double>::max());
    // The sign survives a zero result, whether written as -0 or reached by underflow.
    EXPECT_TRUE(std::signbit(readLeadingNumber("-0").value));
    EXPECT_TRUE(std::signbit(readLeadingNumber("-1e-999").value));
}

TEST(ReadLeadingNumber, IgnoresTheProcessLocale) {
    // A locale with a decimal comma, where the machine has one.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // setlocale's result may be overwritten by the next call, so it is copied before switching.
    std::string saved = previous ? previous : "C";
    bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                    std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr ||
                    // How the Windows C runtime spells it.
                    std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;
    EXPECT_EQ(readLeadingNumber("2.5").value, 2.5);
    EXPECT_EQ(readLeadingNumber("2,5").value, 2.0);
    // The locale is put back before the skip, so tests after this one run under the previous
    // locale whether or not a comma locale was found.
    std::setlocale(LC_ALL, saved.c_str());
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
}

TEST(ReadPlainNumber, AcceptsOnlyOneNumberBetweenBlanks) {
    struct Case {
        std::string text;
        bool plain;
        double value;
    };
    const Case cases[] = {
        {"5000", true, 5000.0},
        {" 25", true, 25.0},
        {" 1 ", true, 1.0},
        {"\t-4\t", true, -4.0},
        {"2.9", true, 2.9},
        {"1e3 ", true, 1000.0},
        {"5000, 1", false, 0.0},
        {"5000 * 2", false, 0.0},
        {"1_000", false, 0.0},
        {"0x10", false, 0.0},
        {"x", false, 0.0},
        {" 25, 1", false, 0.0},
        {" GetMaxAngularAccel( GetMaxAngularAccel", false, 0.0},
        {"", false, 0.0},
        {"  ", false, 0.0},
        {"1e", false, 0.0},
        {"5 5", false, 0.0},
    };
    for (const Case& c : cases) {
        // A sentinel; value is compared only when the text is plain.
        double value = -99.0;
        EXPECT_EQ(readPlainNumber(c.text, value), c.plain) << '"' << c.text << '"';
        if (c.plain) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
} // namespace tessam
