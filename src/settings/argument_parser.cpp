#include "settings/argument_parser.h"

#include "settings/decimal_number.h"

#include <cmath>
#include <string_view>

namespace tessam {

RunOptions parseArguments(int argumentCount, const char* const* argumentVector,
                          SettingTable& table) {
    RunOptions options;
    int i = 1;
    while (i < argumentCount) {
        std::string_view argument = argumentVector[i];
        if (argument == "-help") {
            options.helpRequested = true;
        }
        SettingRule* rule = i < argumentCount - 1 ? findRuleByOption(table, argument) : nullptr;
        if (rule == nullptr) {
            options.targets.emplace_back(argument);
            ++i;
            continue;
        }
        std::string_view valueText = argumentVector[i + 1];
        LeadingNumber number = readLeadingNumber(valueText);
        // A word or a forgotten value would otherwise scale the whole tree by zero.
        if (!number.found || !std::isfinite(number.value)) {
            options.refusedValues.push_back({std::string(argument), std::string(valueText)});
            i += 2;
            continue;
        }
        if (number.value == 1.0) {
            // The option is dropped; its value is looked at again as an argument of its own.
            ++i;
            continue;
        }
        rule->multiplier = number.value;
        options.anyMultiplierSet = true;
        i += 2;
    }
    return options;
}

} // namespace tessam
