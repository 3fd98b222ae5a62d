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

struct RunOptions {
    TargetList targets;
    bool helpRequested = false;
    bool anyMultiplierSet = false;
    std::vector<RefusedValue> refusedValues;
};

// Reads the command line (entry 0, the program's name, is never examined)
// into `table`'s multipliers and the returned options. Prints nothing.
RunOptions parseArguments(int argumentCount, const char* const* argumentVector,
                          SettingTable& table = settingTable);

} // namespace tessam
