#include "settings/argument_parser.h"

#include "settings/decimal_number.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tessam {

bool asksForHelp(std::string_view argument, HelpForms helpForms) {
    return argument == "-help" || argument == "-h" || argument == "--help" || argument == "-?" ||
           (helpForms == HelpForms::dashedAndSlashed && argument == "/?");
}

RunOptions parseArguments(int argumentCount, const char* const* argumentVector, SettingTable& table,
                          HelpForms helpForms) {
    RunOptions options;
    options.roles.assign(static_cast<std::size_t>(std::max(argumentCount - 1, 0)),
                         ArgumentRole::target);
    auto roleOf = [&options](int at) -> ArgumentRole& {
        return options.roles[static_cast<std::size_t>(at - 1)];
    };
    int i = 1;
    while (i < argumentCount) {
        std::string_view argument = argumentVector[i];
        if (asksForHelp(argument, helpForms)) {
            options.helpRequested = true;
        }
        if (argument == "--version") {
            options.versionRequested = true;
        }
        SettingRule* rule = i < argumentCount - 1 ? findRuleByOption(table, argument) : nullptr;
        if (rule == nullptr) {
            options.targets.emplace_back(argument);
            ++i;
            continue;
        }
        std::string_view valueText = argumentVector[i + 1];
        // Only a value that is one number whole is taken: read up to what it
        // begins with, "2,5" would scale by 2 and "0x10" by 0, and a word or a
        // forgotten value would scale the whole tree by zero.
        double value = 0.0;
        if (!readPlainNumber(valueText, value) || !std::isfinite(value)) {
            options.refusedValues.push_back({std::string(argument), std::string(valueText)});
            roleOf(i) = ArgumentRole::option;
            roleOf(i + 1) = ArgumentRole::value;
            i += 2;
            continue;
        }
        if (value == 1.0) {
            // The option is dropped; its value is looked at again as an argument of its own.
            roleOf(i) = ArgumentRole::dropped;
            ++i;
            continue;
        }
        rule->multiplier = value;
        options.anyMultiplierSet = true;
        roleOf(i) = ArgumentRole::option;
        roleOf(i + 1) = ArgumentRole::value;
        i += 2;
    }
    return options;
}

} // namespace tessam
