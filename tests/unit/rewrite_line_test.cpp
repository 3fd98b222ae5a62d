/*
 * Tests rewriteLine, which looks for a setter call in one line held in a LineBuffer, scales the
 * call's number by the multiplier its SettingTable gives, writes the new text back into the same
 * buffer, and appends one report line per call it names. A parameterised test sends every
 * RewriteCase through a table whose multipliers are set by tableForCases. It checks the line text,
 * the report, and the scaled, changed and skips fields of the LineOutcome. Further tests cover the
 * table as makeSettingTable gives it, a locale with a decimal comma, a UTF-8 mark on the script's
 * first line, and lines at the 4095-character limit.
 */
#include "rewrite/rewrite_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace tessam {
namespace {

using namespace std::string_literals;

// Starts from makeSettingTable and overrides nine multipliers, looked up by option string; rules
// not listed keep their multipliers. Each value is chosen for what the cases test. 2.0 doubles
// 5000 into 10000. 0.5 halves 0.015625 to the tie 0.0078125, which is written 0.007812. 1e10 and
// 1e300 push products out of range. -1 turns 0 into -0.000000.
SettingTable tableForCases() {
    SettingTable table = makeSettingTable();
    const std::pair<std::string_view, double> multipliers[] = {
        {"-maxcondition", 2.0}, {"-maxtorpedos", 1.2}, {"-maxshields", 0.5},
        {"-probes", 0.3},       {"-repairteams", 2.0}, {"-shieldcharge", 3.0},
        {"-maxready", 1e10},    {"-speed", 1e300},     {"-accel", -1.0},
    };
    // Each pair is copied out of the array, so only the multiplier in the table is written.
    for (auto [option, multiplier] : multipliers) {
        findRuleByOption(table, option)->multiplier = multiplier;
    }
    return table;
}

// Copies by size rather than up to a terminator, so the bytes after an embedded NUL reach the
// buffer too. The buffer is not NUL-terminated; line.length alone marks its end. Callers keep text
// within the buffer's capacity; the longest line passed here is 4095 bytes.
LineBuffer lineOf(const std::string& text) {
    LineBuffer line;
    std::memcpy(line.text.data(), text.data(), text.size());
    line.length = text.size();
    return line;
}

// The largest double, and half of it, as six decimals write them.
const std::string largest =
    "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558"
    "632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245"
    "490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168"
    "738177180919299881250404026184124858368.000000";
// The largest double divided by two is exact in binary, so this is the expected written value for
// the 0.5 multiplier with no rounding.
const std::string halfLargest =
    "898846567431157854072637118658521783990352837629224982994587384015786303900142693802947793"
    "163834390857702294767571912321171606634447320913842337733517687584930249552882756410381227"
    "450451946644720379342542275669711522916184516114740829042796660616741373989131020723615843"
    "69088590459649940625202013092062429184.000000";

// The checks in Rewrites derive their expectations from these strings. A written text that is
// empty means the line must be unchanged. The outcome's changed flag must be false exactly then.
// The scaled flag must be true exactly when the report starts with "Changed ". The expected skip
// count is the number of "Skipped " lines. Because of this, a case whose new text equals its old
// text is written as empty, yet it may still be scaled.
struct RewriteCase {
    std::string read;
    std::string written; // empty: unchanged
    std::string report;  // without its newline; empty: none
};

// Entries built with the s suffix keep their embedded NUL bytes; a plain literal turned into
// std::string would stop at the first NUL. The counts stand as the cases state them. Integer
// results land below the decimal product: 10 × 0.3 expects 2, 25 × 1.2 expects 29 and 2.9 × 2
// expects 5. Counts below 1 become 1, except for an old count that shows as 0.
const RewriteCase rewriteCases[] = {
    // Recognised and scaled.
    {"Hull.SetMaxCondition(5000)", "Hull.SetMaxCondition(10000.000000)",
     "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000"},
    {"Hull.SetMaxCondition(12.3456789)", "Hull.SetMaxCondition(24.691358)",
     "Changed SetMaxCondition of Hull from 12.345679 to 24.691358"},
    {"# Hull.SetMaxCondition(5000)", "# Hull.SetMaxCondition(10000.000000)",
     "Changed SetMaxCondition of # Hull from 5000.000000 to 10000.000000"},
    {".SetMaxCondition(7)", ".SetMaxCondition(14.000000)",
     "Changed SetMaxCondition of  from 7.000000 to 14.000000"},
    {"\tHull.SetMaxCondition(5000)", "\tHull.SetMaxCondition(10000.000000)",
     "Changed SetMaxCondition of \tHull from 5000.000000 to 10000.000000"},
    {"Hull.SetMaxCondition( 5000 )", "Hull.SetMaxCondition(10000.000000)",
     "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000"},
    {"Torp.SetMaxTorpedoes(0, 25)", "Torp.SetMaxTorpedoes(0, 29)",
     "Changed SetMaxTorpedoes of Torp(0) from 25 to 29"},
    {"Torp.SetMaxTorpedoes( 1 ,25)", "Torp.SetMaxTorpedoes( 1 , 29)",
     "Changed SetMaxTorpedoes of Torp( 1 ) from 25 to 29"},
    {"Shield.SetMaxShields(Shield.FRONT, 3000)", "Shield.SetMaxShields(Shield.FRONT, 1500.000000)",
     "Changed SetMaxShields of Shield.FRONT from 3000.000000 to 1500.000000"},
    {"S.SetShieldChargePerSecond(S.REAR,2.5)", "S.SetShieldChargePerSecond(S.REAR, 7.500000)",
     "Changed SetShieldChargePerSecond of S.REAR from 2.500000 to 7.500000"},
    // Six decimals, rounded on the exact binary value, a tie to even.
    {"S.SetMaxShields(S.FRONT, 0.015625)", "S.SetMaxShields(S.FRONT, 0.007812)",
     "Changed SetMaxShields of S.FRONT from 0.015625 to 0.007812"},
    {"S.SetMaxShields(S.FRONT, 0.046875)", "S.SetMaxShields(S.FRONT, 0.023438)",
     "Changed SetMaxShields of S.FRONT from 0.046875 to 0.023438"},
    // The largest double, and its half, in full.
    {"S.SetMaxShields(S.FRONT, 1.7976931348623157e308)",
     "S.SetMaxShields(S.FRONT, " + halfLargest + ")",
     "Changed SetMaxShields of S.FRONT from " + largest + " to " + halfLargest},
    {"Probe.SetMaxProbes(10)", "Probe.SetMaxProbes(2)",
     "Changed SetMaxProbes of Probe from 10 to 2"},
    {"Probe.SetMaxProbes(3)", "Probe.SetMaxProbes(1)", "Changed SetMaxProbes of Probe from 3 to 1"},
    {"Crew.SetNumRepairTeams(2.9)", "Crew.SetNumRepairTeams(5)",
     "Changed SetNumRepairTeams of Crew from 2 to 5"},
    {"Crew.SetNumRepairTeams(-4)", "Crew.SetNumRepairTeams(1)",
     "Changed SetNumRepairTeams of Crew from -4 to 1"},
    {"Eng.SetMaxAccel(0)", "Eng.SetMaxAccel(-0.000000)",
     "Changed SetMaxAccel of Eng from 0.000000 to -0.000000"},
    {"Eng.SetMaxAccel(1e-7)", "Eng.SetMaxAccel(-0.000000)",
     "Changed SetMaxAccel of Eng from 0.000000 to -0.000000"},
    // A count of 0 stays 0; any other is kept from dropping below 1. A call
    // whose new text is its old text is reported and leaves the line alone.
    {"Probe.SetMaxProbes(0)", "", "Changed SetMaxProbes of Probe from 0 to 0"},
    {"Probe.SetMaxProbes(0.5)", "Probe.SetMaxProbes(0)",
     "Changed SetMaxProbes of Probe from 0 to 0"},
    {"Probe.SetMaxProbes(1)", "", "Changed SetMaxProbes of Probe from 1 to 1"},
    {"Torp.SetMaxTorpedoes(1, 0)", "", "Changed SetMaxTorpedoes of Torp(1) from 0 to 0"},
    {"Torp.SetMaxTorpedoes(1,0)", "Torp.SetMaxTorpedoes(1, 0)",
     "Changed SetMaxTorpedoes of Torp(1) from 0 to 0"},
    {"Crew.SetNumRepairTeams(0) # none", "", "Changed SetNumRepairTeams of Crew from 0 to 0"},
    {"Crew.SetNumRepairTeams(-0.5)", "Crew.SetNumRepairTeams(0)",
     "Changed SetNumRepairTeams of Crew from 0 to 0"},
    {"Hull.SetMaxCondition(0.000000)", "",
     "Changed SetMaxCondition of Hull from 0.000000 to 0.000000"},
    {"Hull.SetMaxCondition(0)", "Hull.SetMaxCondition(0.000000)",
     "Changed SetMaxCondition of Hull from 0.000000 to 0.000000"},
    // What follows the call is kept.
    {"Hull.SetMaxCondition(5000.0) # hull", "Hull.SetMaxCondition(10000.000000) # hull",
     "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000"},
    {"Hull.SetMaxCondition(1);x.y(2)  ", "Hull.SetMaxCondition(2.000000);x.y(2)  ",
     "Changed SetMaxCondition of Hull from 1.000000 to 2.000000"},
    // Calls whose value is no plain number stay, with a report.
    {"Hull.SetMaxCondition(x)", "", "Skipped SetMaxCondition of Hull: \"x\" is not a number"},
    {"Hull.SetMaxCondition(5000, 1)", "",
     "Skipped SetMaxCondition of Hull: \"5000, 1\" is not a number"},
    {"Hull.SetMaxCondition(5000 * 2)", "",
     "Skipped SetMaxCondition of Hull: \"5000 * 2\" is not a number"},
    {"Hull.SetMaxCondition(1_000)", "",
     "Skipped SetMaxCondition of Hull: \"1_000\" is not a number"},
    {"Hull.SetMaxCondition(0x10)", "", "Skipped SetMaxCondition of Hull: \"0x10\" is not a number"},
    {"Hull.SetMaxCondition(  )", "", "Skipped SetMaxCondition of Hull: \"  \" is not a number"},
    {"Hull.SetMaxCondition(inf)", "", "Skipped SetMaxCondition of Hull: \"inf\" is not a number"},
    {"Torp.SetMaxTorpedoes(0, 25, 1)", "",
     "Skipped SetMaxTorpedoes of Torp(0): \" 25, 1\" is not a number"},
    {"Shield.SetMaxShields(Shield.FRONT, GetMax())", "",
     "Skipped SetMaxShields of Shield.FRONT: \" GetMax(\" is not a number"},
    // Values that do not fit: the old one, or the product.
    {"Hull.SetMaxCondition(1e999)", "",
     "Skipped SetMaxCondition of Hull: the old value is out of range"},
    {"Hull.SetMaxCondition(-1e999)", "",
     "Skipped SetMaxCondition of Hull: the old value is out of range"},
    {"Sys.SetMaxSpeed(1e10)", "", "Skipped SetMaxSpeed of Sys: the scaled value is out of range"},
    {"Sys.SetMaxReady(1)", "", "Skipped SetMaxReady of Sys: the scaled value is out of range"},
    {"Sys.SetMaxProbes(2147483648)", "",
     "Skipped SetMaxProbes of Sys: the old value is out of range"},
    {"P.SetMaxProbes(3000000000)", "", "Skipped SetMaxProbes of P: the old value is out of range"},
    {"Sys.SetMaxProbes(-2147483649)", "",
     "Skipped SetMaxProbes of Sys: the old value is out of range"},
    {"Torp.SetMaxTorpedoes(0, 1e300)", "",
     "Skipped SetMaxTorpedoes of Torp(0): the old value is out of range"},
    {"Torp.SetMaxTorpedoes(0, 2000000000)", "",
     "Skipped SetMaxTorpedoes of Torp(0): the scaled value is out of range"},
    {"Sys.SetMaxProbes(2147483647)", "Sys.SetMaxProbes(644245094)",
     "Changed SetMaxProbes of Sys from 2147483647 to 644245094"},
    {"Sys.SetMaxProbes(-2147483648.5)", "Sys.SetMaxProbes(1)",
     "Changed SetMaxProbes of Sys from -2147483648 to 1"},
    // Calls not written the way the rewrite cuts them stay, with a report.
    {"Hull.SetMaxCondition()", "", "Skipped SetMaxCondition of Hull: \"\" is not a number"},
    {"Hull.SetMaxCondition(5", "",
     "Skipped SetMaxCondition of Hull: the call has no closing parenthesis"},
    {"H.SetMaxCondition(5.0 # (", "",
     "Skipped SetMaxCondition of H: the call has no closing parenthesis"},
    {"\tH.SetMaxCondition(", "",
     "Skipped SetMaxCondition of \tH: the call has no closing parenthesis"},
    {"Torp.SetMaxTorpedoes(25)", "",
     "Skipped SetMaxTorpedoes of Torp: the call is not written as SetMaxTorpedoes(index, value)"},
    {"S.SetMaxShields(3000)", "",
     "Skipped SetMaxShields of S: the call is not written as SetMaxShields(index, value)"},
    {"S.SetMaxShields(S.Index(0), 3000)", "",
     "Skipped SetMaxShields of S: the call is not written as SetMaxShields(index, value)"},
    {"S.SetMaxShields()", "",
     "Skipped SetMaxShields of S: the call is not written as SetMaxShields(index, value)"},
    {"self.Hull.SetMaxCondition(5000)", "",
     "Skipped SetMaxCondition of self.Hull: the object's name holds a dot"},
    {"\tself.T.SetMaxTorpedoes(0, 25) # x", "",
     "Skipped SetMaxTorpedoes of \tself.T: the object's name holds a dot"},
    {"a..SetMaxCondition(1)", "", "Skipped SetMaxCondition of a.: the object's name holds a dot"},
    // A call made on what a call gives is named by its whole object.
    {"pShip.GetHull().GetProperty().SetMaxCondition(25000)", "",
     "Skipped SetMaxCondition of pShip.GetHull().GetProperty(): the object is a call, not a name"},
    {"pSys.GetProperty().SetMaxCondition(1.0e+25)", "",
     "Skipped SetMaxCondition of pSys.GetProperty(): the object is a call, not a name"},
    {"\tx = p.Get(1) .SetMaxCondition(5); q.SetMaxCondition(6)", "",
     "Skipped SetMaxCondition of \tx = p.Get(1) : the object is a call, not a name\n"
     "Skipped SetMaxCondition of q: only the first call on a line is scaled"},
    {"GetShip(x).Hull.SetMaxCondition(5)", "",
     "Skipped SetMaxCondition of GetShip(x).Hull: the object is a call, not a name"},
    {"a.SetMaxCondition(1).SetMaxCondition(2)", "a.SetMaxCondition(2.000000).SetMaxCondition(2)",
     "Changed SetMaxCondition of a from 1.000000 to 2.000000\n"
     "Skipped SetMaxCondition of a.SetMaxCondition(1): the object is a call, not a name"},
    {"(pShip.GetHull()).SetMaxCondition(5)", "",
     "Skipped SetMaxCondition of (pShip.GetHull()): the object is a call, not a name"},
    {"x = f(p.Get(1) ) ).SetMaxCondition(5)", "",
     "Skipped SetMaxCondition of x = f(p.Get(1) ) ): the object is a call, not a name"},
    {"x.Foo(1); b.Get().SetMaxCondition(2)", "",
     "Skipped SetMaxCondition of b.Get(): only the first call on a line is scaled"},
    {"GetHull().SetMaxCondition(5)", "GetHull().SetMaxCondition(10.000000)",
     "Changed SetMaxCondition of GetHull() from 5.000000 to 10.000000"},
    // Only the first call on a line is scaled; every later one is named.
    {"a.SetMaxCondition(1); b.SetMaxCondition(2)",
     "a.SetMaxCondition(2.000000); b.SetMaxCondition(2)",
     "Changed SetMaxCondition of a from 1.000000 to 2.000000\n"
     "Skipped SetMaxCondition of b: only the first call on a line is scaled"},
    {"a.SetMaxCondition(1);b.SetMaxCondition(2) ;\tc.SetMaxShields(0, 3)",
     "a.SetMaxCondition(2.000000);b.SetMaxCondition(2) ;\tc.SetMaxShields(0, 3)",
     "Changed SetMaxCondition of a from 1.000000 to 2.000000\n"
     "Skipped SetMaxCondition of b: only the first call on a line is scaled\n"
     "Skipped SetMaxShields of c: only the first call on a line is scaled"},
    {"T.SetMaxTorpedoes(0, 25); T.SetMaxTorpedoes(1, 30)",
     "T.SetMaxTorpedoes(0, 29); T.SetMaxTorpedoes(1, 30)",
     "Changed SetMaxTorpedoes of T(0) from 25 to 29\n"
     "Skipped SetMaxTorpedoes of T: only the first call on a line is scaled"},
    {"x = a.SetMaxCondition(1) + b.SetMaxCondition(2)",
     "x = a.SetMaxCondition(2.000000) + b.SetMaxCondition(2)",
     "Changed SetMaxCondition of x = a from 1.000000 to 2.000000\n"
     "Skipped SetMaxCondition of + b: only the first call on a line is scaled"},
    {"a.SetMaxCondition(x); b.SetMaxCondition(2)", "",
     "Skipped SetMaxCondition of a: \"x\" is not a number\n"
     "Skipped SetMaxCondition of b: only the first call on a line is scaled"},
    {"a.SetMaxCondition(b.SetMaxCondition(2))", "",
     "Skipped SetMaxCondition of a: \"b.SetMaxCondition(2\" is not a number\n"
     "Skipped SetMaxCondition of b: only the first call on a line is scaled"},
    // The call before has no end: the text from its '('.
    {"a.SetMaxCondition(1; b.SetMaxCondition(2", "",
     "Skipped SetMaxCondition of a: the call has no closing parenthesis\n"
     "Skipped SetMaxCondition of 1; b: only the first call on a line is scaled"},
    {"x.Foo(1); b.SetMaxCondition(2)", "",
     "Skipped SetMaxCondition of b: only the first call on a line is scaled"},
    {"s.SetMaxAngularAccel(1); b.SetMaxCondition(2)", "",
     "Skipped SetMaxCondition of b: only the first call on a line is scaled"},
    {"self.a.SetMaxCondition(1); self.b.SetMaxCondition(2)", "",
     "Skipped SetMaxCondition of self.a: the object's name holds a dot\n"
     "Skipped SetMaxCondition of self.b: only the first call on a line is scaled"},
    // A script whose lines end in a lone CR is one line.
    {"a.SetMaxCondition(1)\rb.SetMaxCondition(2)\r",
     "a.SetMaxCondition(2.000000)\rb.SetMaxCondition(2)\r",
     "Changed SetMaxCondition of a from 1.000000 to 2.000000\n"
     "Skipped SetMaxCondition of b: only the first call on a line is scaled"},
    {"a.SetMaxCondition(1); b.SetMaxAngularAccel(2); f = b.SetMaxCondition",
     "a.SetMaxCondition(2.000000); b.SetMaxAngularAccel(2); f = b.SetMaxCondition",
     "Changed SetMaxCondition of a from 1.000000 to 2.000000"},
    // A line with a NUL is copied whole; each of its calls, on either side
    // of the NUL, is named, what it is made on starting after the last NUL.
    {"H.SetMaxCondition(5)\0tail"s, "",
     "Skipped SetMaxCondition of H: the line holds a NUL character"},
    {"a.SetMaxCondition(1); b.SetMaxCondition(2)\0c.SetMaxCondition(3)"s, "",
     "Skipped SetMaxCondition of a: the line holds a NUL character\n"
     "Skipped SetMaxCondition of b: the line holds a NUL character\n"
     "Skipped SetMaxCondition of c: the line holds a NUL character"},
    {"H.SetMaxCondition(5)\0 a.SetMaxCondition(1); x.Foo(2); T.SetMaxTorpedoes(0, 25)"s, "",
     "Skipped SetMaxCondition of H: the line holds a NUL character\n"
     "Skipped SetMaxCondition of a: the line holds a NUL character\n"
     "Skipped SetMaxTorpedoes of x.Foo(2); T: the line holds a NUL character"},
    {"a.SetMaxCondition(1\0); b.SetMaxCondition(2)"s, "",
     "Skipped SetMaxCondition of a: the line holds a NUL character\n"
     "Skipped SetMaxCondition of b: the line holds a NUL character"},
    {"self.H.SetMaxCondition(5\0)"s, "",
     "Skipped SetMaxCondition of self.H: the line holds a NUL character"},
    {"\0H.SetMaxCondition(5)"s, "", "Skipped SetMaxCondition of H: the line holds a NUL character"},
    {"\0\tH.SetMaxCondition(5); b.SetMaxCondition(6)"s, "",
     "Skipped SetMaxCondition of \tH: the line holds a NUL character\n"
     "Skipped SetMaxCondition of b: the line holds a NUL character"},
    {"x.Foo(\0H.SetMaxCondition(5)"s, "",
     "Skipped SetMaxCondition of H: the line holds a NUL character"},
    {"# \0\0self.H.SetMaxCondition(5)"s, "",
     "Skipped SetMaxCondition of self.H: the line holds a NUL character"},
    {"Hu\0ll.SetMaxCondition(5)"s, "",
     "Skipped SetMaxCondition of ll: the line holds a NUL character"},
    {"self.H\0.SetMaxCondition(5)"s, "",
     "Skipped SetMaxCondition of : the line holds a NUL character"},
    {"a.SetMaxCondition(1); x\0 b.SetMaxCondition(2)"s, "",
     "Skipped SetMaxCondition of a: the line holds a NUL character\n"
     "Skipped SetMaxCondition of b: the line holds a NUL character"},
    {"H.SetMaxCondition\0(5)"s, "", ""},
    // Left alone, silently.
    {"Sys.SetMaxAngularAccel(5)", "", ""}, // multiplier 1
    {"self.Sys.SetMaxAngularAccel(5)", "", ""},
    {"f = H.SetMaxCondition", "", ""},
    {"f = H.SetMaxCondition; g(1)", "", ""},
    {"Hull.SetMaxCondition (5000)", "", ""},
    {"Hull.setmaxcondition(5000)", "", ""},
    {"Hull.SetMaxTorpedos(0, 5)", "", ""},
    {"import App", "", ""},
    {"Hull.", "", ""},
    {"", "", ""},
    {"x = 1.5 * (2 + 3)", "", ""},
};

// GoogleTest finds this overload by argument-dependent lookup, since RewriteCase sits in the same
// namespace. With it, a failing parameter is shown as its input line rather than as raw struct
// bytes.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << testing::PrintToString(c.read); }

class RewriteLineTest : public testing::TestWithParam<RewriteCase> {};

// Each instance runs one case and checks text, report and all three outcome fields together.
TEST_P(RewriteLineTest, Rewrites) {
    const RewriteCase& c = GetParam();
    // A function-local static, so the table is built once on first use and shared, unmodified, by
    // every parameter instance.
    static const SettingTable table = tableForCases();
    LineBuffer line = lineOf(c.read);
    // Seeding the report with text checks that rewriteLine replaces it rather than appending.
    // Cases that expect no report would otherwise see "stale" left over.
    std::string report = "stale";
    LineOutcome outcome = rewriteLine(line, report, table);
    // The line is read back through lineText, so only the first line.length bytes are compared.
    EXPECT_EQ(std::string(lineText(line)), c.written.empty() ? c.read : c.written);
    // Each report line ends in a newline; the case strings leave off only the last one. For
    // example, two expected lines joined by one \n become a report with two newlines.
    EXPECT_EQ(report, c.report.empty() ? "" : c.report + "\n");
    // True also for calls whose new text equals the old, such as SetMaxProbes(0) reported "from 0
    // to 0", where changed stays false.
    EXPECT_EQ(outcome.scaled, c.report.starts_with("Changed "));
    EXPECT_EQ(outcome.changed, !c.written.empty());
    int skips = 0;
    // After each hit the search restarts one byte further on, so every occurrence is counted once.
    // The NUL case that names a, b and c counts 3.
    for (std::size_t at = 0; (at = c.report.find("Skipped ", at)) != std::string::npos; ++at) {
        ++skips;
    }
    EXPECT_EQ(outcome.skips, skips);
}

// Makes one test instance per array entry, in array order.
INSTANTIATE_TEST_SUITE_P(Cases, RewriteLineTest, testing::ValuesIn(rewriteCases));

// With no multiplier overridden, every line must come back as read with an empty report. This
// includes the calls that give a Skipped report under tableForCases. Skip reports therefore come
// only from calls whose rule the table would change.
TEST(RewriteLine, NothingChangesWhileEveryMultiplierIsOne) {
    SettingTable table = makeSettingTable();
    for (const RewriteCase& c : rewriteCases) {
        LineBuffer line = lineOf(c.read);
        std::string report;
        // The outcome is not checked here; the text and the report carry the expectation.
        rewriteLine(line, report, table);
        EXPECT_EQ(std::string(lineText(line)), c.read);
        EXPECT_EQ(report, "");
    }
}

// A user whose system writes numbers with a decimal comma gets the same
// lines as everyone else: a point is read and written, a comma is no number.
TEST(RewriteLine, ReadsAndWritesTheSameUnderADecimalComma) {
    static const SettingTable table = tableForCases();
    // The locale name is copied into a string at once. The pointer setlocale returns may be
    // overwritten by the next setlocale call, and it is needed afterwards to switch back.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // The second name is tried only when the first is not installed, because || stops at the first
    // success.
    const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                          // How the Windows C runtime spells it.
                          std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;
    // Under a comma locale, strtod-style parsing would take "1234,5" as a number and printf-style
    // output would write a comma. These cases expect a point in both directions and a comma
    // rejected.
    const RewriteCase cases[] = {
        {"Hull.SetMaxCondition(1234.5)", "Hull.SetMaxCondition(2469.000000)",
         "Changed SetMaxCondition of Hull from 1234.500000 to 2469.000000"},
        {"Hull.SetMaxCondition(1234,5)", "",
         "Skipped SetMaxCondition of Hull: \"1234,5\" is not a number"},
    };
    // The checks run whether or not the switch took effect; without a comma locale they only
    // confirm the behaviour under the saved locale.
    for (const RewriteCase& c : cases) {
        LineBuffer line = lineOf(c.read);
        std::string report;
        rewriteLine(line, report, table);
        EXPECT_EQ(std::string(lineText(line)), c.written.empty() ? c.read : c.written);
        EXPECT_EQ(report, c.report + "\n");
    }
    // Restored before any skip, so the tests that follow run under the locale the process started
    // with. EXPECT failures do not leave the function, so this line is always reached.
    std::setlocale(LC_ALL, saved.c_str());
    // The skip comes after the checks so that they still run under the saved locale.
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
}

// The mark stays in the line; only the names the reports show leave it out.
TEST(RewriteLine, AUtf8MarkThatOpensTheScriptIsNoPartOfAName) {
    static const SettingTable table = tableForCases();
    // The UTF-8 encoding of the byte order mark U+FEFF.
    const std::string mark = "\xEF\xBB\xBF";
    // With LinePlace::opensScript, one whole mark at byte zero is dropped from the names in the
    // reports, but it is kept in the line text. A partial mark, a second mark, or a mark after a
    // space stays part of the name.
    const RewriteCase cases[] = {
        {mark + "H.SetMaxCondition(5)", mark + "H.SetMaxCondition(10.000000)",
         "Changed SetMaxCondition of H from 5.000000 to 10.000000"},
        {mark + "T.SetMaxTorpedoes(0, 25)", mark + "T.SetMaxTorpedoes(0, 29)",
         "Changed SetMaxTorpedoes of T(0) from 25 to 29"},
        {mark + "H.SetMaxCondition(x)", "", "Skipped SetMaxCondition of H: \"x\" is not a number"},
        {mark + "H.SetMaxCondition(5", "",
         "Skipped SetMaxCondition of H: the call has no closing parenthesis"},
        {mark + "self.H.SetMaxCondition(5)", "",
         "Skipped SetMaxCondition of self.H: the object's name holds a dot"},
        {mark + "p.Get().SetMaxCondition(5)", "",
         "Skipped SetMaxCondition of p.Get(): the object is a call, not a name"},
        {mark + "a.SetMaxCondition(1); b.SetMaxCondition(2)",
         mark + "a.SetMaxCondition(2.000000); b.SetMaxCondition(2)",
         "Changed SetMaxCondition of a from 1.000000 to 2.000000\n"
         "Skipped SetMaxCondition of b: only the first call on a line is scaled"},
        {mark + "H.SetMaxCondition(5)\0"s, "",
         "Skipped SetMaxCondition of H: the line holds a NUL character"},
        // Only a whole mark, and only one, is the script's.
        {"\xEF\xBBH.SetMaxCondition(x)", "",
         "Skipped SetMaxCondition of \xEF\xBBH: \"x\" is not a number"},
        {mark + mark + "H.SetMaxCondition(x)", "",
         "Skipped SetMaxCondition of " + mark + "H: \"x\" is not a number"},
        {" " + mark + "H.SetMaxCondition(x)", "",
         "Skipped SetMaxCondition of  " + mark + "H: \"x\" is not a number"},
    };
    for (const RewriteCase& c : cases) {
        // Labels any failure below with the input line, as the loop does not use PrintTo.
        SCOPED_TRACE(testing::PrintToString(c.read));
        LineBuffer line = lineOf(c.read);
        std::string report;
        // Tells rewriteLine that this line is the first of its script; only then may a leading
        // mark be set aside.
        rewriteLine(line, report, table, LinePlace::opensScript);
        EXPECT_EQ(std::string(lineText(line)), c.written.empty() ? c.read : c.written);
        EXPECT_EQ(report, c.report + "\n");
    }
    // Further on in the script it is a character of the name like any other.
    LineBuffer line = lineOf(mark + "H.SetMaxCondition(x)");
    std::string report;
    // The same line marked as later in the script keeps the mark inside the reported name.
    rewriteLine(line, report, table, LinePlace::later);
    EXPECT_EQ(report, "Skipped SetMaxCondition of " + mark + "H: \"x\" is not a number\n");
}

// "H.SetMaxCondition()" is 19 characters, so the value is 4076 digits, all zeros except a final 5.
// It reads as 5, and the doubled value 10.000000 makes a much shorter line.
TEST(RewriteLine, ALineOfFullLengthIsRewrittenWhenTheResultFits) {
    SettingTable table = tableForCases();
    // 4095 characters that shrink: the long value becomes six decimals.
    std::string value(4095 - std::strlen("H.SetMaxCondition()"), '0');
    value.back() = '5';
    LineBuffer line = lineOf("H.SetMaxCondition(" + value + ")");
    // Stops the test if the line did not come out at exactly the limit, since the check after it
    // would then prove nothing.
    ASSERT_EQ(line.length, 4095u);
    std::string report;
    rewriteLine(line, report, table);
    EXPECT_EQ(std::string(lineText(line)), "H.SetMaxCondition(10.000000)");
}

// Replacing "5" with "10.000000" adds 8 characters. A line of 4088 grows to 4096 and one of 4095
// to 4103, so both must stay as read, with a report. A line of 4087 reaches exactly 4095 and is
// rewritten.
TEST(RewriteLine, ALineThatWouldOutgrowTheBufferStays) {
    SettingTable table = tableForCases();
    std::string head = "H.SetMaxCondition(5)";
    std::string line4095 = head + std::string(4095 - head.size(), '#');
    std::string line4088 = head + std::string(4088 - head.size(), '#'); // gains 8
    // Each text is copied into the initializer list; the loop checks both over-long lines in the
    // same way.
    for (const std::string& text : {line4095, line4088}) {
        LineBuffer line = lineOf(text);
        std::string report;
        rewriteLine(line, report, table);
        EXPECT_EQ(std::string(lineText(line)), text);
        EXPECT_EQ(report, "Skipped SetMaxCondition of H: the new line would be longer than 4095 "
                          "characters\n");
    }
    std::string line4087 = head + std::string(4087 - head.size(), '#');
    LineBuffer line = lineOf(line4087);
    std::string report;
    rewriteLine(line, report, table);
    // 4087 plus the 8 added characters, so the rewritten line fills the buffer exactly.
    EXPECT_EQ(line.length, 4095u);
    // Only the report's opening word is checked, since the full report text is covered by the
    // parameterised cases.
    EXPECT_EQ(report.substr(0, 8), "Changed ");
}

} // namespace
} // namespace tessam
