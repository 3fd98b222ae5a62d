#include "app/refusals.h"

#include "app/near_options.h"
#include "settings/decimal_number.h"
#include "settings/setting_table.h"
#include "settings/texts.h"

#include <cmath>
#include <set>
#include <string_view>

namespace tessam {
namespace {

using Arguments = std::vector<std::string_view>;

// Every table has the same options; only their multipliers differ.
bool isOption(std::string_view argument) {
    return findRuleByOption(settingTable, argument) != nullptr;
}

bool isNumber(std::string_view text) {
    double value = 0.0;
    return readPlainNumber(text, value) && std::isfinite(value);
}

struct Refusal {
    std::string line;
    // The argument after it is part of the same slip: the multiplier it was
    // most likely meant to have.
    bool takesNext = false;
};

Refusal refusalOf(const Arguments& arguments, const std::vector<ArgumentRole>& roles,
                  std::size_t at, bool optionLast) {
    const std::string argument(arguments[at]);
    if (optionLast) {
        return {texts::optionLast(argument)};
    }
    NearOptions near = findNearOptions(argument);
    if (near.names.empty()) {
        return {texts::noOption(argument)};
    }
    const bool numberAfter = near.value.empty() && at + 1 < arguments.size() &&
                             roles[at + 1] == ArgumentRole::target && isNumber(arguments[at + 1]);
    std::string value = near.value.empty() ? "m" : near.value;
    if (numberAfter) {
        value = arguments[at + 1];
    }
    const std::string commands = suggestedCommands(near.names, value);
    return {near.reasons.empty() ? texts::noOptionMeant(argument, commands)
                                 : texts::noOptionBecauseMeant(argument, near.reasons, commands),
            numberAfter};
}

} // namespace

std::vector<std::string> chooseRefusals(int argumentCount, const char* const* argumentVector,
                                        const RunOptions& options, const HintContext& context) {
    const Arguments arguments(argumentVector + std::min(argumentCount, 1),
                              argumentVector + argumentCount);
    std::vector<std::string> lines;
    std::set<std::string_view> refused;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        // An option given last is a forgotten multiplier even where a file or
        // folder of its name is there: updating that one instead would cost
        // the user the run they meant, and "./-speed" names it plainly.
        const bool optionLast = at + 1 == arguments.size() && isOption(argument);
        if (options.roles[at] != ArgumentRole::target || !beginsWithDash(argument) ||
            (!optionLast && context.names(argument))) {
            continue;
        }
        Refusal refusal = refusalOf(arguments, options.roles, at, optionLast);
        // Once for each slip, however often it is made.
        if (refused.insert(argument).second) {
            lines.push_back(std::move(refusal.line));
        }
        if (refusal.takesNext) {
            ++at;
        }
    }
    return lines;
}

} // namespace tessam
