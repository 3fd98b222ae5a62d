#include "app/hints.h"
#include "app/near_options.h"
#include "app/refusals.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tessam {
namespace {

const std::string lacksMultiplier =
    "Hint: no option was given a multiplier, so nothing would change; add one, such as "
    "\"-maxcondition 2\" (-help lists them all).\n";

struct HintCase {
    std::string name;
    std::vector<std::string> arguments; // without the program's name
    std::vector<std::string> hints;
    bool windows = false;
    std::set<std::string> existing = {};
};

// clang-format off
const HintCase hintCases[] = {
    {"a command line that is right", {"ships", "-speed", "2", "-aaccel", "0.5"}, {}},
    {"a multiplier of 1", {"ships", "-speed", "1", "-accel", "2"},
     {"Hint: a multiplier of 1 changes nothing, so this -speed was dropped and the 1 after it "
      "was taken for a target.\n"}},
    {"1 in another spelling, alone", {"ships", "-speed", "1.0"},
     {"Hint: a multiplier of 1 changes nothing, so this -speed was dropped and the 1.0 after it "
      "was taken for a target.\n", lacksMultiplier}},
    {"each multiplier of 1", {"ships", "-speed", "1", "-accel", "2", "-speed", "1"},
     {"Hint: a multiplier of 1 changes nothing, so this -speed was dropped and the 1 after it "
      "was taken for a target.\n",
      "Hint: a multiplier of 1 changes nothing, so this -speed was dropped and the 1 after it "
      "was taken for a target.\n"}},
    {"nothing at all", {},
     {"Hint: name the folders or scripts to update and an option with its multiplier, such as "
      "\"ships -maxcondition 2\".\n"}},
    {"no target", {"-speed", "2"},
     {"Hint: no folder or script was named; add the ones to update, such as \"ships\".\n"}},
    {"no multiplier", {"ships"}, {lacksMultiplier}},
    {"a refused value says enough", {"ships", "-speed", "fast"}, {}},
    {"after the help text, none", {"-help", "-speed", "1"}, {}},
    {"a quote kept by a trailing backslash", {"C:\\My Mods\\ships\" -speed 2"},
     {"Hint: C:\\My Mods\\ships\" -speed 2 holds a \": on Windows a \\ before a closing \" keeps "
      "that quote, so \"C:\\My Mods\\ships\\\" takes in the rest of the line; leave the last \\ "
      "out: \"C:\\My Mods\\ships\".\n", lacksMultiplier}, true},
    {"quotes are the shell's elsewhere", {"C:\\My Mods\\ships\" -speed 2"}, {lacksMultiplier}},
    {"single quotes around blanks", {"'My", "Mods'", "-speed", "2"},
     {"Hint: 'My Mods' keeps its single quotes: on Windows only double quotes hold words "
      "together, as in \"My Mods\".\n"}, true},
    {"single quotes around a name", {"ships", "-speed", "'2'"},
     {"Hint: '2' keeps its single quotes: on Windows only double quotes hold words together, as "
      "in \"2\".\n"}, true},
    {"a name with quotes that is there", {"'ships'", "-speed", "2"}, {}, true, {"'ships'"}},
};
// clang-format on

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class HintsTest : public testing::TestWithParam<HintCase> {};

TEST_P(HintsTest, NamesWhatWasMeant) {
    const HintCase& c = GetParam();
    std::vector<const char*> argv{"tessam"};
    for (const std::string& argument : c.arguments) {
        argv.push_back(argument.c_str());
    }
    // What the parser made of it, as the run has it.
    SettingTable table = makeSettingTable();
    const RunOptions options = parseArguments(static_cast<int>(argv.size()), argv.data(), table);
    HintContext context{c.windows,
                        [&](const std::string& name) { return c.existing.count(name) > 0; }};
    EXPECT_EQ(chooseHints(static_cast<int>(argv.size()), argv.data(), options, context), c.hints);
}

INSTANTIATE_TEST_SUITE_P(Table, HintsTest, testing::ValuesIn(hintCases), CaseName());

// The slips that stop the run, as the parser left them.
struct RefusalCase {
    std::string name;
    std::vector<std::string> arguments; // without the program's name
    std::vector<std::string> lines;
    std::set<std::string> existing = {};
};

// clang-format off
const RefusalCase refusalCases[] = {
    {"a command line that is right", {"ships", "-speed", "2", "-aaccel", "0.5"}, {}},
    {"a slip, and the number after it", {"ships", "-maxconditon", "2", "-speed", "2"},
     {"Hint: -maxconditon is no option; did you mean \"-maxcondition 2\"?\n"}},
    {"two slips in a long name", {"ships", "-accel", "2", "-sepd"},
     {"Hint: -sepd is no option; did you mean \"-speed m\"?\n"}},
    {"three are too many", {"ships", "-accel", "2", "-sxxxd", "3"},
     {"Hint: -sxxxd is no option.\n"}},
    {"one slip in a short name", {"ships", "-speed", "2", "-hlep"},
     {"Hint: -hlep is no option; did you mean \"-help\"?\n"}},
    {"two are too many there", {"ships", "-speed", "2", "-hl"}, {"Hint: -hl is no option.\n"}},
    {"another case", {"ships", "-MaxCondition", "2"},
     {"Hint: -MaxCondition is no option (option names are in lower case); did you mean "
      "\"-maxcondition 2\"?\n"}},
    {"two dashes, and a negative number after", {"ships", "--speed", "-2.5"},
     {"Hint: --speed is no option (options begin with one -); did you mean \"-speed -2.5\"?\n"}},
    {"the value after an equals sign", {"ships", "-speed=2", "-accel", "3"},
     {"Hint: -speed=2 is no option (a multiplier is an argument of its own, after its option); "
      "did you mean \"-speed 2\"?\n"}},
    {"an equals sign and nothing after it", {"ships", "-speed=", "-accel", "3"},
     {"Hint: -speed= is no option (a multiplier is an argument of its own, after its option); "
      "did you mean \"-speed m\"?\n"}},
    {"the value after a blank, in one argument", {"ships", "-speed 2", "-accel", "3"},
     {"Hint: -speed 2 is no option (a multiplier is an argument of its own, after its option); "
      "did you mean \"-speed 2\"?\n"}},
    {"the value right after the name", {"ships", "-maxcondition2.5", "-speed-2", "-maxcharge3"},
     {"Hint: -maxcondition2.5 is no option (a multiplier is an argument of its own, after its "
      "option); did you mean \"-maxcondition 2.5\"?\n",
      "Hint: -speed-2 is no option (a multiplier is an argument of its own, after its option); "
      "did you mean \"-speed -2\"?\n",
      "Hint: -maxcharge3 is no option (a multiplier is an argument of its own, after its option); "
      "did you mean \"-maxcharge 3\"?\n"}},
    {"help takes no multiplier, and two dashes", {"ships", "-accel", "3", "-help=1", "--hlep"},
     {"Hint: -help=1 is no option; did you mean \"-help\"?\n",
      "Hint: --hlep is no option; did you mean \"-help\"?\n"}},
    {"all at once", {"ships", "--Sped=0.5", "-accel", "3"},
     {"Hint: --Sped=0.5 is no option (options begin with one -; a multiplier is an argument of "
      "its own, after its option); did you mean \"-speed 0.5\"?\n"}},
    {"dashes as web pages write them", {"ships", "\xE2\x80\x93maxcondition", "2", "\xE2\x80\x94x",
     "\xE2\x88\x92speed", "-accel", "2"},
     {"Hint: \xE2\x80\x93maxcondition is no option (options begin with one -); did you mean "
      "\"-maxcondition 2\"?\n",
      "Hint: \xE2\x80\x94x is no option.\n",
      "Hint: \xE2\x88\x92speed is no option (options begin with one -); did you mean \"-speed m\"?\n"}},
    {"as near to two", {"ships", "-aacel", "2", "-speed", "2"},
     {"Hint: -aacel is no option; did you mean \"-accel 2\" or \"-aaccel 2\"?\n"}},
    {"the help text's names", {"ships", "-angaccel", "2", "-AngVelocity", "3"},
     {"Hint: -angaccel is no option (the help text lists it, but the option is -aaccel); did you "
      "mean \"-aaccel 2\"?\n",
      "Hint: -AngVelocity is no option (the help text lists it, but the option is -avelocity); "
      "did you mean \"-avelocity 3\"?\n"}},
    {"a word after a slip is no value", {"ships", "-sped", "fast", "-accel", "2"},
     {"Hint: -sped is no option; did you mean \"-speed m\"?\n"}},
    {"the same slip twice", {"ships", "-sped", "-accel", "2", "-sped"},
     {"Hint: -sped is no option; did you mean \"-speed m\"?\n"}},
    {"in command-line order", {"-x", "ships", "-sped", "3", "-accel", "2", "-y", "-"},
     {"Hint: -x is no option.\n", "Hint: -sped is no option; did you mean \"-speed 3\"?\n",
      "Hint: -y is no option.\n", "Hint: - is no option.\n"}},
    {"nothing near", {"ships", "-accel", "2", "--", "-2", "-old-ships"},
     {"Hint: -- is no option.\n", "Hint: -2 is no option.\n", "Hint: -old-ships is no option.\n"}},
    {"an option last", {"ships", "-accel", "2", "-speed"},
     {"Hint: -speed is the last argument, so it has no multiplier.\n"}},
    {"an option alone", {"-speed"}, {"Hint: -speed is the last argument, so it has no multiplier.\n"}},
    {"beside a slip", {"-sped", "2", "ships", "-accel"},
     {"Hint: -sped is no option; did you mean \"-speed 2\"?\n",
      "Hint: -accel is the last argument, so it has no multiplier.\n"}},
    {"an option taken as a value is not last", {"ships", "-accel", "-speed"}, {}},
    {"a slip taken as a value is no target", {"ships", "-accel", "-sped", "-speed", "2"}, {}},
    {"an option dropped for a multiplier of 1", {"ships", "-speed", "1", "-accel", "2"}, {}},
    {"targets that are there", {"ships", "-sped", "-accel", "2", "-x"}, {}, {"-sped", "-x"}},
    {"only the one that is there", {"ships", "-sped", "2", "-accel", "2", "-x"},
     {"Hint: -sped is no option; did you mean \"-speed 2\"?\n"}, {"-x"}},
    {"an option last, though a folder of its name is there", {"ships", "-accel", "2", "-speed"},
     {"Hint: -speed is the last argument, so it has no multiplier.\n"}, {"-speed"}},
    {"a number there after a slip", {"ships", "-sped", "-2", "-accel", "2"},
     {"Hint: -sped is no option; did you mean \"-speed -2\"?\n"}, {"-2"}},
    {"names that begin with no dash", {"ships", "speed", "2", "-accel", "2", "/x"}, {}},
};
// clang-format on

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalsTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalsTest, StopTheRunForEachSlip) {
    const RefusalCase& c = GetParam();
    std::vector<const char*> argv{"tessam"};
    for (const std::string& argument : c.arguments) {
        argv.push_back(argument.c_str());
    }
    SettingTable table = makeSettingTable();
    const RunOptions options = parseArguments(static_cast<int>(argv.size()), argv.data(), table);
    HintContext context{false, [&](const std::string& name) { return c.existing.count(name) > 0; }};
    EXPECT_EQ(chooseRefusals(static_cast<int>(argv.size()), argv.data(), options, context),
              c.lines);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusalsTest, testing::ValuesIn(refusalCases), CaseName());

struct DistanceCase {
    const char* from;
    const char* to;
    int distance;
};

TEST(EditDistance, CountsEachSlipOnce) {
    const DistanceCase cases[] = {
        {"speed", "speed", 0}, {"sped", "speed", 1},      {"speeed", "speed", 1},
        {"spexd", "speed", 1}, {"sepd", "speed", 2},      {"ca", "ac", 1},
        {"", "help", 4},       {"help", "", 4},           {"kitten", "sitting", 3},
        {"aacel", "accel", 1}, {"angaccel", "aaccel", 2},
    };
    for (const DistanceCase& c : cases) {
        EXPECT_EQ(editDistance(c.from, c.to), c.distance) << c.from << " -> " << c.to;
        EXPECT_EQ(editDistance(c.to, c.from), c.distance) << c.to << " -> " << c.from;
    }
}

} // namespace
} // namespace tessam
