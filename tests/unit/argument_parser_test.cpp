/*
 * Checks how parseArguments splits a command line into targets, scaled settings, refusals and help
 * or version requests. Each case builds an argv with "tessam" in front, as a process receives it,
 * and parses it against a table fresh from makeSettingTable, so no case sees another's
 * multipliers. The table-driven test compares the outcome field by field with a ParserCase row.
 * The others check the role given to each argument, the help and version spellings under each
 * HelpForms value, and that the overload without a table writes into the shared settingTable,
 * which it then resets.
 */
#include "settings/argument_parser.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace tessam {
namespace {

// One row: the arguments given and everything the parser should make of them. Rows name only the
// multipliers that change. refused lists option and value pairs in the order the arguments give
// them, and may be left out where nothing is refused.
struct ParserCase {
    std::string name;
    std::vector<std::string> arguments; // without the program's name
    std::vector<std::string> targets;
    bool help;
    // Whether parsing reported any multiplier as set; a value of 1 does not count, as the "value
    // one drops the option" row shows.
    bool anySet;
    std::map<std::string, double> multipliers; // every other row stays 1
    std::vector<std::pair<std::string, std::string>> refused = {};
};

// A table of cases, one a row as far as the width allows.
// clang-format off
const ParserCase parserCases[] = {
    {"nothing", {}, {}, false, false, {}},
    {"folder then speed", {"ships", "-speed", "2"}, {"ships"}, false, true, {{"-speed", 2}}},
    {"value one drops the option", {"-speed", "1", "ships"}, {"1", "ships"}, false, false, {}},
    {"one in other spellings", {"-speed", "1.0", "-accel", "+1", "-aaccel", "1e0", "-sensor", " 1 "},
     {"1.0", "+1", "1e0", " 1 "}, false, false, {}},
    {"later value wins", {"-speed", "2", "d", "-speed", "3"}, {"d"}, false, true, {{"-speed", 3}}},
    {"later one is refused", {"-speed", "2", "-speed", "1"}, {"1"}, false, true, {{"-speed", 2}}},
    {"option last", {"d", "-speed"}, {"d", "-speed"}, false, false, {}},
    {"option last after a value", {"-accel", "2", "-speed"}, {"-speed"}, false, true,
     {{"-accel", 2}}},
    {"negative and zero apply", {"-speed", "-2", "-accel", "0", "d"}, {"d"}, false, true,
     {{"-speed", -2}, {"-accel", 0}}},
    {"blanks around", {"-speed", " \t1.5e2 ", "d"}, {"d"}, false, true, {{"-speed", 150}}},
    {"too small reads as zero", {"-speed", "1e-400", "d"}, {"d"}, false, true, {{"-speed", 0}}},
    {"trailing text refused", {"-speed", "2,5", "-accel", "5%", "-aaccel", "2x", "-sensor", "1x", "d"},
     {"d"}, false, false, {}, {{"-speed", "2,5"}, {"-accel", "5%"}, {"-aaccel", "2x"},
     {"-sensor", "1x"}}},
    {"no hexadecimal or grouping", {"-speed", "0x10", "-accel", "1_000", "-aaccel", "1 000", "d"},
     {"d"}, false, false, {}, {{"-speed", "0x10"}, {"-accel", "1_000"}, {"-aaccel", "1 000"}}},
    {"help alone", {"-help"}, {"-help"}, true, false, {}},
    {"help between targets", {"a", "-help", "b", "-speed", "2"}, {"a", "-help", "b"}, true, true,
     {{"-speed", 2}}},
    {"help consumed as a value", {"-speed", "-help", "d"}, {"d"}, false, false, {},
     {{"-speed", "-help"}}},
    {"word value refused", {"-speed", "fast", "d"}, {"d"}, false, false, {}, {{"-speed", "fast"}}},
    {"forgotten value", {"-maxcondition", "-speed", "2"}, {"2"}, false, false, {},
     {{"-maxcondition", "-speed"}}},
    {"not finite refused", {"-speed", "1e999", "-accel", "-1e999", "d"}, {"d"}, false, false, {},
     {{"-speed", "1e999"}, {"-accel", "-1e999"}}},
    {"refused beside a taken one", {"-accel", "2", "-speed", "nan", "d"}, {"d"}, false, true,
     {{"-accel", 2}}, {{"-speed", "nan"}}},
    {"help words are no options", {"-angaccel", "2", "-angvelocity", "3"},
     {"-angaccel", "2", "-angvelocity", "3"}, false, false, {}},
    {"their real options", {"-aaccel", "2", "-avelocity", "3", "d"}, {"d"}, false, true,
     {{"-aaccel", 2}, {"-avelocity", 3}}},
    {"near misses", {"-Speed", "2", "--speed", "2", "-speed=2"},
     {"-Speed", "2", "--speed", "2", "-speed=2"}, false, false, {}},
    {"targets kept exactly", {" a ", "A", "a/", "a", "a"}, {" a ", "A", "a/", "a", "a"}, false,
     false, {}},
    {"all the renamed rows", {"-maxtorpedos", "1.2", "-maxdistance", "3", "-dischargerate", "4"},
     {}, false, true, {{"-maxtorpedos", 1.2}, {"-maxdistance", 3}, {"-dischargerate", 4}}},
};
// clang-format on

void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }

class ArgumentParserTest : public testing::TestWithParam<ParserCase> {};

TEST_P(ArgumentParserTest, Parses) {
    const ParserCase& c = GetParam();
    // The program's name comes first and each row's arguments follow it; the pointers stay valid
    // because c refers to a row of the static table.
    std::vector<const char*> argv{"tessam"};
    for (const std::string& argument : c.arguments) {
        argv.push_back(argument.c_str());
    }
    SettingTable table = makeSettingTable();
    RunOptions options = parseArguments(static_cast<int>(argv.size()), argv.data(), table);

    EXPECT_EQ(options.targets, c.targets);
    EXPECT_EQ(options.helpRequested, c.help);
    EXPECT_EQ(options.anyMultiplierSet, c.anySet);
    // Every rule of the table is checked, not only those the row names, so a value written into
    // the wrong rule also fails. The comparison is exact, so " \t1.5e2 " must read as exactly 150.
    for (const SettingRule& rule : table) {
        auto expected = c.multipliers.find(std::string(rule.option));
        double multiplier = expected == c.multipliers.end() ? 1.0 : expected->second;
        EXPECT_EQ(rule.multiplier, multiplier) << rule.option;
    }
    // Refusals are flattened to pairs so they compare with the row in order; a refusal missing,
    // repeated or out of order fails.
    std::vector<std::pair<std::string, std::string>> refused;
    for (const RefusedValue& value : options.refusedValues) {
        refused.emplace_back(value.option, value.value);
    }
    EXPECT_EQ(refused, c.refused);
}

// CaseName turns each row's name into the test's name, so "folder then speed" becomes
// folder_then_speed.
INSTANTIATE_TEST_SUITE_P(Cases, ArgumentParserTest, testing::ValuesIn(parserCases), CaseName());

// What became of each argument, as the hints read it.
TEST(ArgumentParser, SaysWhatEachArgumentWasTakenFor) {
    using enum ArgumentRole;
    // One role per argument, in the order given. In {"-accel", "-speed", "2"}, "-speed" is taken
    // as the value of -accel, so "2" has no option before it and stays a target.
    const struct {
        std::vector<const char*> arguments; // without the program's name
        std::vector<ArgumentRole> roles;
    } cases[] = {
        {{}, {}},
        {{"ships", "-speed", "2"}, {target, option, value}},
        {{"-speed", "1", "ships"}, {dropped, target, target}},
        {{"-speed", "fast", "ships"}, {option, value, target}},
        {{"ships", "-speed"}, {target, target}},
        {{"-accel", "-speed", "2"}, {option, value, target}},
        {{"-help", "-sped", "2"}, {target, target, target}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tessam"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SettingTable table = makeSettingTable();
        const RunOptions options =
            parseArguments(static_cast<int>(argv.size()), argv.data(), table);
        EXPECT_EQ(options.roles, c.roles) << testing::PrintToString(c.arguments);
    }
}

// The usual ways of asking for help, and for the version, read as "-help"
// is: only where they stand as arguments of their own.
TEST(ArgumentParser, TellsHelpAndVersionRequests) {
    using enum HelpForms;
    // With dashed, "/?" is a target like any other; only dashedAndSlashed reads it as help. A help
    // or version word right after an option is that option's value, so {"-speed", "-h", "ships"}
    // asks for nothing.
    const struct {
        std::vector<const char*> arguments; // without the program's name
        HelpForms forms;
        bool help;
        bool version;
    } cases[] = {
        {{"-h"}, dashed, true, false},
        {{"ships", "--help", "-speed", "2"}, dashed, true, false},
        {{"-speed", "2", "-?"}, dashed, true, false},
        {{"/?"}, dashed, false, false},
        {{"/?"}, dashedAndSlashed, true, false},
        {{"ships", "/?", "-speed", "2"}, dashedAndSlashed, true, false},
        {{"-speed", "/?"}, dashedAndSlashed, false, false},
        {{"-speed", "-h", "ships"}, dashed, false, false},
        {{"-speed", "--help", "-accel", "-?"}, dashed, false, false},
        {{"-H", "-HELP", "--Help", "-help=1", "?", "/h", "-/?"}, dashedAndSlashed, false, false},
        {{"--version"}, dashed, false, true},
        {{"ships", "-speed", "2", "--version"}, dashed, false, true},
        {{"-speed", "--version"}, dashed, false, false},
        {{"-version", "-v", "-V", "--Version"}, dashed, false, false},
        {{"--version", "-h"}, dashed, true, true},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tessam"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SettingTable table = makeSettingTable();
        const RunOptions options =
            parseArguments(static_cast<int>(argv.size()), argv.data(), table, c.forms);
        EXPECT_EQ(options.helpRequested, c.help) << testing::PrintToString(c.arguments);
        EXPECT_EQ(options.versionRequested, c.version) << testing::PrintToString(c.arguments);
    }
}

// The overload without a table fills the process-wide settingTable. The last line puts back a
// fresh one, so tests run later in the same process find it as makeSettingTable builds it.
TEST(ArgumentParser, FillsTheProcessTableByDefault) {
    const char* argv[] = {"tessam", "-probes", "0.3"};
    parseArguments(3, argv);
    EXPECT_EQ(findRuleByOption(settingTable, "-probes")->multiplier, 0.3);
    settingTable = makeSettingTable();
}

} // namespace
} // namespace tessam
