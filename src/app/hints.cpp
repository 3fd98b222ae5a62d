#include "app/hints.h"

#include <algorithm>
#include <string_view>

namespace tessam {
namespace {

using Arguments = std::vector<std::string_view>;
using Roles = std::vector<ArgumentRole>;

// An option whose multiplier was 1: the parser dropped it, and read its
// value again as an argument of its own.
std::vector<std::string> droppedOptionHints(const Arguments& arguments, const Roles& roles) {
    std::vector<std::string> hints;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        if (roles[at] == ArgumentRole::dropped) {
            hints.push_back("Hint: a multiplier of 1 changes nothing, so this " +
                            std::string(arguments[at]) + " was dropped and the " +
                            std::string(arguments[at + 1]) + " after it was taken for a target.\n");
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
            typed.append(" ").append(arguments[next]);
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
    return std::string("\"").append(inner).append("\"");
}

// Windows hands a program its command line whole, and the program splits it:
// a backslash before a double quote keeps that quote in the text, and single
// quotes are letters like any other.
std::vector<std::string> quoteHints(const Arguments& arguments, const HintContext& context) {
    std::vector<std::string> hints;
    auto firstOf = [&](auto&& holds) {
        auto found = std::find_if(arguments.begin(), arguments.end(), [&](std::string_view a) {
            return holds(a) && !context.names(a);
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
    for (std::string& hint : droppedOptionHints(arguments, options.roles)) {
        hints.push_back(std::move(hint));
    }
    if (std::string lacking = lackingHint(options); !lacking.empty()) {
        hints.push_back(std::move(lacking));
    }
    return hints;
}

} // namespace tessam
