#pragma once

#include "settings/setting_table.h"

#include <string>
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

struct RunOptions {
    TargetList targets;
    bool helpRequested = false;
    bool anyMultiplierSet = false;
    std::vector<RefusedValue> refusedValues;
    // One for each argument after the program's name, in order.
    std::vector<ArgumentRole> roles;
};

// Reads the command line (entry 0, the program's name, is never examined)
// into `table`'s multipliers and the returned options. Prints nothing.
RunOptions parseArguments(int argumentCount, const char* const* argumentVector,
                          SettingTable& table = settingTable);

} // namespace tessam
