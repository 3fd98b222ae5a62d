#pragma once

#include "settings/setting_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessam {

using TargetList = std::vector<std::string>;

// An option whose value was no usable number: stored nowhere, reported by the driver.
struct RefusedValue {
    std::string option;
    std::string value;
};

// What the parser made of one argument.
enum class ArgumentRole {
    target,
    option,
    // A multiplier, or a value that was refused.
    value,
    // An option whose multiplier was 1: dropped, and its value read again as
    // an argument of its own.
    dropped,
};

// Which texts ask for the help text besides "-help" and its usual short and
// long forms: "/?" too where that is how programs are asked for help.
enum class HelpForms {
    dashed,
    dashedAndSlashed,
};

struct RunOptions {
    TargetList targets;
    bool helpRequested = false;
    bool versionRequested = false;
    bool anyMultiplierSet = false;
    std::vector<RefusedValue> refusedValues;
    // One for each argument after the program's name, in order.
    std::vector<ArgumentRole> roles;
};

// Reads the command line (entry 0, the program's name, is never examined)
// into `table`'s multipliers and the returned options. Prints nothing. A
// help or version request is an argument of its own, like "-help": one
// consumed as an option's value asks for nothing.
RunOptions parseArguments(int argumentCount, const char* const* argumentVector,
                          SettingTable& table = settingTable,
                          HelpForms helpForms = HelpForms::dashed);

// Whether `argument` asks for the help text.
bool asksForHelp(std::string_view argument, HelpForms helpForms);

} // namespace tessam
