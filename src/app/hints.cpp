#include "app/hints.h"

#include "settings/decimal_number.h"
#include "settings/setting_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string_view>

namespace tessam {
namespace {

using Arguments = std::vector<std::string_view>;
using Roles = std::vector<ArgumentRole>;

// Every table has the same options; only their multipliers differ.
bool isOption(std::string_view argument) {
    return findRuleByOption(settingTable, argument) != nullptr;
}

bool isNumber(std::string_view text) {
    double value = 0.0;
    return readPlainNumber(text, value) && std::isfinite(value);
}

// A context's own answer, and none where it was given no way to look.
bool exists(const HintContext& context, std::string_view name) {
    return context.exists && context.exists(std::string(name));
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// Short names are told apart by fewer slips.
int slipsAllowed(std::string_view name) { return name.size() >= 5 ? 2 : 1; }

// An argument as an option that was meant: its name without the dashes and
// whatever follows a '='.
struct MeantOption {
    std::string name;
    std::string value;
    bool hasValue = false;
    bool extraDashes = false;
    bool otherCase = false;
    // The options it is nearest to, without their dash.
    std::vector<std::string> names;
    std::string why;
};

// The names it may stand for: one the help text lists that is no option,
// the same name in lower case, or the nearest within a slip or two.
void findNames(MeantOption& meant) {
    const std::string lower = lowerCase(meant.name);
    for (const auto& [listed, real] :
         {std::pair{"angaccel", "aaccel"}, {"angvelocity", "avelocity"}}) {
        if (lower == listed) {
            meant.names = {real};
            meant.why = std::string("the help text lists it, but the option is -") + real;
            return;
        }
    }
    std::vector<std::string> candidates{"help"};
    for (const SettingRule& rule : settingTable) {
        candidates.emplace_back(rule.option.substr(1));
    }
    int nearest = 3;
    for (const std::string& candidate : candidates) {
        int distance = editDistance(lower, candidate);
        if (distance > slipsAllowed(candidate) || distance > nearest) {
            continue;
        }
        if (distance < nearest) {
            meant.names.clear();
            nearest = distance;
        }
        meant.names.push_back(candidate);
    }
    meant.otherCase = nearest == 0 && lower != meant.name;
}

MeantOption readMeant(std::string_view argument) {
    MeantOption meant;
    std::size_t dashes = argument.find_first_not_of('-');
    meant.extraDashes = dashes != std::string_view::npos && dashes > 1;
    std::string_view body = argument.substr(std::min(dashes, argument.size()));
    if (std::size_t equals = body.find('='); equals != std::string_view::npos) {
        meant.value = body.substr(equals + 1);
        meant.hasValue = true;
        body = body.substr(0, equals);
    }
    meant.name = body;
    if (!meant.name.empty()) {
        findNames(meant);
    }
    return meant;
}

std::string reasonsOf(const MeantOption& meant) {
    std::vector<std::string> reasons;
    if (!meant.why.empty()) {
        reasons.push_back(meant.why);
    }
    if (meant.extraDashes) {
        reasons.emplace_back("options begin with one -");
    }
    if (meant.otherCase) {
        reasons.emplace_back("option names are in lower case");
    }
    if (meant.hasValue) {
        reasons.emplace_back("a multiplier is an argument of its own, after its option");
    }
    std::string joined;
    for (const std::string& reason : reasons) {
        joined += (joined.empty() ? " (" : "; ") + reason;
    }
    return joined.empty() ? joined : joined + ")";
}

// "a", "a or b", "a, b or c".
std::string alternatives(const std::vector<std::string>& choices) {
    std::string joined;
    for (std::size_t at = 0; at < choices.size(); ++at) {
        if (at > 0) {
            joined += at + 1 == choices.size() ? " or " : ", ";
        }
        joined += choices[at];
    }
    return joined;
}

// An argument taken for a target that is close to an option: "-sped",
// "-Speed", "--speed", "-speed=2", and the help text's "-angaccel".
std::string nearOptionHint(const Arguments& arguments, const Roles& roles, std::size_t at) {
    const std::string_view argument = arguments[at];
    MeantOption meant = readMeant(argument);
    if (meant.names.empty()) {
        return {};
    }
    // A number after it was taken for a target as well, and is the
    // multiplier it was most likely meant to have.
    const bool numberAfter = !meant.hasValue && at + 1 < arguments.size() &&
                             roles[at + 1] == ArgumentRole::target && isNumber(arguments[at + 1]);
    std::string value = meant.hasValue && !meant.value.empty() ? meant.value : "m";
    if (numberAfter) {
        value = arguments[at + 1];
    }
    std::vector<std::string> commands;
    for (const std::string& name : meant.names) {
        commands.push_back("\"-" + name + (name == "help" ? "" : " " + value) + "\"");
    }
    const std::string taken = numberAfter
                                  ? "it and the " + value + " after it were taken for targets"
                                  : "it was taken for a target";
    return "Hint: " + std::string(argument) + " is no option" + reasonsOf(meant) + ", so " + taken +
           "; did you mean " + alternatives(commands) + "?\n";
}

// An option the parser did not take as one: its multiplier was 1, or it came
// last with none.
std::string droppedOptionHint(const Arguments& arguments, const Roles& roles, std::size_t at) {
    const std::string argument(arguments[at]);
    if (roles[at] == ArgumentRole::dropped) {
        return "Hint: a multiplier of 1 changes nothing, so this " + argument +
               " was dropped and the " + std::string(arguments[at + 1]) +
               " after it was taken for a target.\n";
    }
    if (roles[at] == ArgumentRole::target && at + 1 == arguments.size() && isOption(argument)) {
        return "Hint: " + argument +
               " is the last argument, so it has no multiplier and was taken for a target; "
               "write one after it, such as \"" +
               argument + " 2\".\n";
    }
    return {};
}

std::vector<std::string> argumentHints(const Arguments& arguments, const Roles& roles,
                                       const HintContext& context) {
    std::vector<std::string> hints;
    std::set<std::string_view> hinted;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        std::string hint = droppedOptionHint(arguments, roles, at);
        if (hint.empty() && roles[at] == ArgumentRole::target && argument.starts_with('-') &&
            !isOption(argument) && argument != "-help") {
            hint = nearOptionHint(arguments, roles, at);
        }
        // A target that is there is meant as it stands.
        if (hint.empty() || (roles[at] == ArgumentRole::target && exists(context, argument))) {
            continue;
        }
        // Once for each slip, however often it is made.
        if (roles[at] == ArgumentRole::dropped || hinted.insert(argument).second) {
            hints.push_back(std::move(hint));
        }
    }
    return hints;
}

bool beginsInSingleQuote(std::string_view argument) {
    return argument.starts_with('\'') && !(argument.size() > 1 && argument.ends_with('\''));
}

// What was typed from `at` on as one argument in single quotes: the
// arguments up to the one that ends the quote, with the blanks between them.
std::string singleQuoted(const Arguments& arguments, std::size_t at) {
    std::string typed(arguments[at]);
    if (beginsInSingleQuote(arguments[at])) {
        for (std::size_t next = at + 1; next < arguments.size(); ++next) {
            typed += " " + std::string(arguments[next]);
            if (arguments[next].ends_with('\'')) {
                break;
            }
        }
    }
    return typed;
}

std::string doubleQuotes(std::string_view typed) {
    std::string_view inner = typed;
    if (inner.starts_with('\'')) {
        inner.remove_prefix(1);
    }
    if (inner.ends_with('\'')) {
        inner.remove_suffix(1);
    }
    return "\"" + std::string(inner) + "\"";
}

// Windows hands a program its command line whole, and the program splits it:
// a backslash before a double quote keeps that quote in the text, and single
// quotes are letters like any other.
std::vector<std::string> quoteHints(const Arguments& arguments, const HintContext& context) {
    std::vector<std::string> hints;
    auto firstOf = [&](auto&& holds) {
        auto found = std::find_if(arguments.begin(), arguments.end(), [&](std::string_view a) {
            return holds(a) && !exists(context, a);
        });
        return found == arguments.end() ? arguments.size()
                                        : static_cast<std::size_t>(found - arguments.begin());
    };
    std::size_t quoted = firstOf([](std::string_view a) { return a.find('"') != a.npos; });
    if (quoted < arguments.size()) {
        hints.push_back("Hint: " + std::string(arguments[quoted]) +
                        " holds a \": on Windows a \\ before a closing \" keeps that quote, so "
                        "\"C:\\My Mods\\ships\\\" takes in the rest of the line; leave the last "
                        "\\ out: \"C:\\My Mods\\ships\".\n");
    }
    std::size_t single =
        firstOf([](std::string_view a) { return a.starts_with('\'') || a.ends_with('\''); });
    if (single < arguments.size()) {
        std::string typed = singleQuoted(arguments, single);
        hints.push_back("Hint: " + typed +
                        " keeps its single quotes: on Windows only double quotes hold words "
                        "together, as in " +
                        doubleQuotes(typed) + ".\n");
    }
    return hints;
}

// What a command line that ends in the usage text lacks.
std::string lackingHint(const RunOptions& options) {
    if (!options.refusedValues.empty()) {
        return {};
    }
    if (!options.anyMultiplierSet && options.targets.empty()) {
        return "Hint: name the folders or scripts to update and an option with its multiplier, "
               "such as \"ships -maxcondition 2\".\n";
    }
    if (!options.anyMultiplierSet) {
        return "Hint: no option was given a multiplier, so nothing would change; add one, such as "
               "\"-maxcondition 2\" (-help lists them all).\n";
    }
    if (options.targets.empty()) {
        return "Hint: no folder or script was named; add the ones to update, such as \"ships\".\n";
    }
    return {};
}

} // namespace

int editDistance(std::string_view from, std::string_view to) {
    // Three rows of the table: the row before last, the last, and this one.
    const std::size_t width = to.size() + 1;
    std::vector<int> twoBack(width), previous(width), current(width);
    for (std::size_t j = 0; j < width; ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j < width; ++j) {
            int replaced = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replaced});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                current[j] = std::min(current[j], twoBack[j - 2] + 1);
            }
        }
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return previous[to.size()];
}

std::vector<std::string> chooseHints(int argumentCount, const char* const* argumentVector,
                                     const RunOptions& options, const HintContext& context) {
    if (options.helpRequested) {
        return {};
    }
    Arguments arguments(argumentVector + std::min(argumentCount, 1),
                        argumentVector + argumentCount);
    std::vector<std::string> hints;
    if (context.windowsQuoting) {
        hints = quoteHints(arguments, context);
    }
    for (std::string& hint : argumentHints(arguments, options.roles, context)) {
        hints.push_back(std::move(hint));
    }
    if (std::string lacking = lackingHint(options); !lacking.empty()) {
        hints.push_back(std::move(lacking));
    }
    return hints;
}

} // namespace tessam
